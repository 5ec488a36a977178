// The front panel on small screens, as an X server (Xvfb, no window manager)
// sees it: at 1366x768, and at 1920x1080 with twice the scale, the whole window,
// its status line at the bottom, lies on the screen.

#include <gtest/gtest.h>

#include "e2e/program_child.h"
#include "e2e/virtual_display.h"

using e2e::XClient;
using e2e::Xvfb;

namespace {

// The window's rectangle on the root window, in the server's pixels.
QRect onRoot(XClient& x, xcb_window_t window) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, window, root, 0, 0), nullptr);
    QRect r;
    if (g && t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
    free(g);
    free(t);
    return r;
}

}  // namespace

TEST(X11SmallScreens, TheFrontPanelFitsTheScreen) {
    const struct {
        const char* screen;
        QRect root;
        const char* scale;
    } cases[] = {
        {"1366x768x24", {0, 0, 1366, 768}, "1"},
        {"1920x1080x24", {0, 0, 1920, 1080}, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen << " at scale " << c.scale);
        Xvfb x(c.screen);
        ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
        XClient client(x.display);
        ASSERT_TRUE(client.ok());

        e2e::ProgramChild program;
        QProcessEnvironment env = x.programEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
        program.start({}, env);
        ASSERT_TRUE(program.process.waitForStarted(10000));

        const auto frontp = client.waitForTitle(QStringLiteral("Zarn PSU"));
        ASSERT_NE(frontp.first, XCB_WINDOW_NONE) << "no front panel on " << x.display.toStdString();
        QRect shown;
        const bool fits = QTest::qWaitFor(
            [&] {
                shown = onRoot(client, frontp.first);
                return !shown.isEmpty() && c.root.contains(shown);
            },
            15000);
        EXPECT_TRUE(fits) << "front panel at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                          << shown.height();
        // Taller than half the screen: the pages still have room beside the readouts.
        EXPECT_GT(shown.height(), c.root.height() / 2);

        program.terminate();
        EXPECT_TRUE(program.process.waitForFinished(30000));
    }
}
