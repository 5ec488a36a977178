// "[Display] Palette=" in ZarnPSU.ini: the setting as read, and the status
// colours and texts of the front panel that must stay readable in both
// palettes (the run state on yellow or red, the output lamp, the statistics).
// Its own test program: the palette is the whole application's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/startup.h"
#include "gui/widgets/display_palette.h"
#include "gui/front_panel/front_panel_window.h"
#include "panel_controls.h"
#include "gui/widgets/panel_widgets.h"
#include "support/file_bytes.h"

using namespace psu;

namespace {

QString iniWith(const QTemporaryDir& dir, const QByteArray& content) {
    const QString path = dir.filePath(QStringLiteral("config/ZarnPSU.ini"));
    EXPECT_TRUE(psutest::writeBytes(path, content));
    return path;
}

std::unique_ptr<Program> startWith(const QTemporaryDir& dir, const char* palette) {
    iniWith(dir, QByteArray("[Display]\r\nPalette=") + palette + "\r\n");
    StartupSettings s;
    s.folders = {dir.filePath(QStringLiteral("data/")), dir.filePath(QStringLiteral("config/"))};
    s.udpPort = 0;
    s.showHelp = [](const QString&, const QString&) {};
    return startProgram(s);
}

// The caption as the panel paints it: its label's text on the panel's colour.
double captionContrast(CaptionPanel* panel) {
    const QLabel* caption = panel->findChild<QLabel*>();
    EXPECT_TRUE(caption);
    if (!caption) return 0.0;
    return contrastRatio(caption->palette().color(QPalette::WindowText), panel->palette().color(QPalette::Window));
}

}  // namespace

TEST(DisplayPalette, TheSettingAsRead) {
    QTemporaryDir dir;
    const struct {
        QByteArray content;
        PaletteChoice choice;
        bool problem;
    } cases[] = {
        {"[Display]\r\nPalette=dark\r\n", PaletteChoice::dark, false},
        {"[display]\r\npalette = Dark \r\n", PaletteChoice::dark, false},
        {"[Display]\r\nPalette=light\r\n", PaletteChoice::light, false},
        {"[Display]\r\nPalette=system\r\n", PaletteChoice::system, false},
        {"[Display]\r\nPalette=\r\n", PaletteChoice::system, false},
        {"[Timing]\r\nOn1=3\r\n", PaletteChoice::system, false},
        {"[Display]\r\nPalette=purple\r\n", PaletteChoice::system, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const PaletteSetting s = readPaletteSetting(iniWith(dir, c.content));
        EXPECT_EQ(s.choice, c.choice);
        EXPECT_EQ(!s.problem.isEmpty(), c.problem) << s.problem.toStdString();
    }
    EXPECT_EQ(readPaletteSetting(dir.filePath(QStringLiteral("none/ZarnPSU.ini"))).choice, PaletteChoice::system);
}

TEST(DisplayPalette, StatusColoursAndTextsStayReadable) {
    for (const char* palette : {"light", "dark"}) {
        SCOPED_TRACE(palette);
        QTemporaryDir dir;
        std::unique_ptr<Program> program = startWith(dir, palette);
        ASSERT_TRUE(program);
        FrontPanelWindow& panel = *program->frontPanel;
        EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        const QColor window = panel.palette().color(QPalette::Window);
        EXPECT_EQ(window.lightness() < 128, QByteArray(palette) == "dark");

        // The colours the run state and the output lamp take (red: a sequence
        // whose link failed; grey: an output whose state is unknown).
        for (const QColor& colour : {QColor(Qt::yellow), QColor(Qt::red), QColor(0, 255, 0), QColor(160, 160, 160)}) {
            SCOPED_TRACE(colour.name().toStdString());
            for (CaptionPanel* p : {frontptest::runStatePanel(&panel), frontptest::outputIndicator(&panel)}) {
                p->setColour(colour);
                EXPECT_GE(captionContrast(p), 4.5) << p->objectName().toStdString();
            }
        }
        // Back to no colour: the palette's own, readable as everything else.
        frontptest::runStatePanel(&panel)->setColour(QColor());
        EXPECT_GE(captionContrast(frontptest::runStatePanel(&panel)), 4.5);

        for (const char* name : {"smaxv", "smeav", "sminv", "smaxa", "smeaa", "smina", "spointsl", "zarnlab"}) {
            auto* label = panel.findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_TRUE(label) << name;
            EXPECT_GE(contrastRatio(label->palette().color(QPalette::WindowText), window), 4.5) << name;
        }
        // For a look at the pages in the build tree.
        if (auto* pages = panel.findChild<QTabWidget*>()) {
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                panel.grab().save(QStringLiteral("display_palette_%1_%2.png").arg(QLatin1String(palette)).arg(i));
            }
        }
    }
}

TEST(DisplayPalette, ReadableOnKeepsADesignedColourWhereItCan) {
    const QColor navy(0, 0, 128);
    EXPECT_EQ(readableOn(navy, Qt::white), navy);  // already readable: unchanged
    const QColor dark = darkPalette().color(QPalette::Window);
    const QColor lifted = readableOn(navy, dark);
    EXPECT_GE(contrastRatio(lifted, dark), 4.5);
    EXPECT_NEAR(lifted.hslHueF(), navy.hslHueF(), 0.01);  // still blue
    EXPECT_EQ(textColourOn(Qt::yellow), QColor(Qt::black));
    EXPECT_EQ(textColourOn(QColor(0, 0, 128)), QColor(Qt::white));
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
}
