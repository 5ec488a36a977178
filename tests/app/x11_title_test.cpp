// Window titles as the X server holds them (_NET_WM_NAME): the real program on
// Xvfb through Qt's xcb platform. On X11 (and Wayland) Qt appends a set
// application display name to every window title ("Warning! — Zarn PSU Q4400",
// which a window manager then cuts in a small box); the captions must be the
// whole titles.

#include <gtest/gtest.h>

#include "e2e/program_child.h"
#include "e2e/virtual_display.h"

using e2e::XClient;
using e2e::Xvfb;

TEST(X11Titles, CaptionsAreTheWholeTitlesOfTheFrontPanelAndTheCloseQuestion) {
    Xvfb x;
    ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
    XClient client(x.display);
    ASSERT_TRUE(client.ok());

    const struct {
        QStringList args;
        QString caption;
    } cases[] = {
        {{}, QStringLiteral("Zarn PSU control 4400")},
        {{QStringLiteral("/t"), QStringLiteral("Bench 2")}, QStringLiteral("Zarn PSU Ctrl 4400 - Bench 2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        e2e::ProgramChild program;
        program.start(c.args, x.programEnvironment());
        ASSERT_TRUE(program.process.waitForStarted(10000));

        const auto frontp = client.waitForTitle(QStringLiteral("Zarn PSU"));
        ASSERT_NE(frontp.first, XCB_WINDOW_NONE) << "no front panel on " << x.display.toStdString();
        EXPECT_EQ(frontp.second.toStdString(), c.caption.toStdString());

        // The close box asks first; a small box, whose title is its caption alone.
        client.askToClose(frontp.first);
        const auto question = client.waitForTitle(QStringLiteral("Warning"));
        ASSERT_NE(question.first, XCB_WINDOW_NONE) << "no close question";
        EXPECT_EQ(question.second.toStdString(), "Warning!");

        // Ends as a log-off does, question or not.
        program.terminate();
        EXPECT_TRUE(program.process.waitForFinished(30000));
    }
}
