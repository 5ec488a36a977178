// Both windows rendered offscreen, with measurements on the readouts and the
// chart and each page of the front panel; the pictures land in the build tree
// for a look. The checks catch the layout faults a picture would show.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "app/startup.h"
#include "gui/comm/comm_window.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/front_panel/front_panel_window.h"
#include "panel_controls.h"
#include "support/link_report.h"

using namespace psu;

namespace {

// A caption fits when the widget is at least as wide as its text needs.
void expectFits(QWidget* w) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_GE(w->width(), w->sizeHint().width());
}

}  // namespace

TEST(FrontpScreenshots, BothWindowsAndEveryPage) {
    StartupSettings s;
    // The start-up creates the configuration folder: a temporary one, never a real one.
    const QTemporaryDir configHome;
    s.folders = {QStringLiteral("/nonexistent/data/"), configHome.path() + QStringLiteral("/config/")};
    s.udpPort = 0;
    s.showHelp = [](const QString&, const QString&) {};
    std::unique_ptr<Program> program = startProgram(s);
    ASSERT_TRUE(program);
    FrontPanelWindow& w = *program->frontPanel;
    AppContext& ctx = program->ctx;

    // Some minutes of a supply: a ramp with noise into a load, and a tripped output.
    emit ctx.session->connectionChanged(true);
    for (int i = 0; i < 240; ++i) {
        psutest::reportFromLink(*ctx.link, [i](ThreadValues& d) {
            d.measuredVoltage = 12.0 + 6.0 * std::sin(i / 20.0);
            d.measuredCurrent = 1.2 + 0.4 * std::cos(i / 15.0);
            d.shutdownCondition = i > 200 ? 8 : 0;
            d.inputCondition = 5;
            d.sentUserOutputs = 3;
        });
        w.showPass(true, 101);
    }
    // Ten minutes into a running sequence.
    ctx.link->setSequenceRunning(true);
    psutest::reportFromLink(*ctx.link, [](ThreadValues& d) { d.runSeconds = 600; });
    w.showPass(false, 7);
    frontptest::tick(&w);
    program->comm->logLine(QStringLiteral("Connected..."));
    program->comm->show();

    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const char* pages[] = {"sequence", "curve", "manual", "statistic"};
    w.findChild<QCheckBox*>(QStringLiteral("enablemanual"))->setChecked(true);
    for (int i = 0; i < frontptest::pageTabs(&w)->count(); ++i) {
        frontptest::pageTabs(&w)->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(dir + QStringLiteral("/frontp_%1.png").arg(QString::fromLatin1(pages[i]))));
    }
    const QImage comm = program->comm->grab().toImage();
    EXPECT_TRUE(comm.save(dir + QStringLiteral("/comm_window.png")));

    // The page tabs end before the two panels that lie over the tab row.
    QTabBar* tabs = frontptest::pageTabs(&w)->tabBar();
    const QRect lastTab = tabs->tabRect(tabs->count() - 1);
    const QPoint lastRight = tabs->mapTo(w.centralWidget(), lastTab.topRight());
    EXPECT_LT(lastRight.x(), frontptest::runStatePanel(&w)->x());
    EXPECT_LT(frontptest::runStatePanel(&w)->geometry().right(), frontptest::outputIndicator(&w)->x());
    for (QWidget* fit : std::initializer_list<QWidget*>{w.findChild<QCheckBox*>(QStringLiteral("enablemanual")),
                                                        w.findChild<QPushButton*>(QStringLiteral("output")),
                                                        w.findChild<QPushButton*>(QStringLiteral("clearststb")),
                                                        w.findChild<QPushButton*>(QStringLiteral("insertva")),
                                                        w.findChild<QPushButton*>(QStringLiteral("appendva")),
                                                        w.findChild<QPushButton*>(QStringLiteral("deleteva")),
                                                        frontptest::runStatePanel(&w)->captionLabel(),
                                                        frontptest::outputIndicator(&w)->captionLabel()})
        expectFits(fit);
    for (int k = 1; k <= 6; ++k) expectFits(w.findChild<QCheckBox*>(QStringLiteral("outsgbItem%1").arg(k)));
    // The right corner of the menu bar lies inside the window, the longest texts fit.
    for (const char* text : {"23:59:59  31. 12.", "Not Connected", "1234 ms"}) {
        frontptest::linkStatusLabel(&w)->setText(QString::fromLatin1(text));
        frontptest::dateTimeLabel(&w)->setText(QString::fromLatin1(text));
        expectFits(frontptest::linkStatusLabel(&w));
        expectFits(frontptest::dateTimeLabel(&w));
    }
    EXPECT_LE(frontptest::control<QWidget>(&w, QStringLiteral("rightmenu"))
                  ->mapTo(&w, QPoint(frontptest::control<QWidget>(&w, QStringLiteral("rightmenu"))->width(), 0))
                  .x(),
              w.width());
    EXPECT_GT(frontptest::control<QWidget>(&w, QStringLiteral("rightmenu"))->x(),
              w.menuBar()->actionGeometry(frontptest::action(&w, "runtimem")).right());
    // Labels stay inside their page.
    for (QWidget* label : std::initializer_list<QWidget*>{w.findChild<psu::ClickLabel*>(QStringLiteral("zarnlab")),
                                                          w.findChild<QLabel*>(QStringLiteral("selprgl")),
                                                          w.findChild<QLabel*>(QStringLiteral("vacurla"))}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(label->geometry().right(), label->parentWidget()->width());
    }
    // The readouts show their text whole.
    for (QLabel* readout : std::initializer_list<QLabel*>{w.findChild<psu::ClickLabel*>(QStringLiteral("statv")),
                                                          w.findChild<psu::ClickLabel*>(QStringLiteral("stata")),
                                                          w.findChild<psu::ClickLabel*>(QStringLiteral("statp")),
                                                          w.findChild<psu::ClickLabel*>(QStringLiteral("statr"))})
        EXPECT_LE(readout->fontMetrics().horizontalAdvance(QStringLiteral("1234.5W")), readout->width());
}
