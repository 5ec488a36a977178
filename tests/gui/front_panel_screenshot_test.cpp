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
#include <mutex>

#include "app/startup.h"
#include "gui/comm_window.h"
#include "gui/measurement_chart.h"
#include "gui/panel_widgets.h"
#include "gui/front_panel_window.h"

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
    TPsuFrontpF& w = *program->frontp;
    AppContext& ctx = program->ctx;

    // Some minutes of a supply: a ramp with noise into a load, and a tripped output.
    w.handleMessage(frontp::connectionStarted, 2);
    for (int i = 0; i < 240; ++i) {
        {
            std::lock_guard<std::mutex> lock(ctx.link->exchLock);
            ctx.dev->measVolt = 12.0 + 6.0 * std::sin(i / 20.0);
            ctx.dev->measCurr = 1.2 + 0.4 * std::cos(i / 15.0);
            ctx.dev->shutCond = i > 200 ? 8 : 0;
            ctx.dev->uinpCond = 5;
            ctx.dev->uoutSent = 3;
        }
        w.handleMessage(frontp::measurementReport, 101);
    }
    // Ten minutes into a running sequence.
    {
        std::lock_guard<std::mutex> lock(ctx.link->exchLock);
        ctx.dev->seqRunning = true;
        ctx.dev->runSeconds = 600;
    }
    w.handleMessage(frontp::pollDone, 7);
    w.Timer1Timer();
    program->comm->logLine(QStringLiteral("Connected..."));
    program->comm->show();

    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const char* pages[] = {"sequence", "curve", "manual", "statistic"};
    w.enablemanual->setChecked(true);
    for (int i = 0; i < w.fncpagect->count(); ++i) {
        w.fncpagect->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(dir + QStringLiteral("/frontp_%1.png").arg(QString::fromLatin1(pages[i]))));
    }
    const QImage comm = program->comm->grab().toImage();
    EXPECT_TRUE(comm.save(dir + QStringLiteral("/comm_window.png")));

    // The page tabs end before the two panels that lie over the tab row.
    QTabBar* tabs = w.fncpagect->tabBar();
    const QRect lastTab = tabs->tabRect(tabs->count() - 1);
    const QPoint lastRight = tabs->mapTo(w.centralWidget(), lastTab.topRight());
    EXPECT_LT(lastRight.x(), w.runpan->x());
    EXPECT_LT(w.runpan->geometry().right(), w.outindpan->x());
    for (QWidget* fit : std::initializer_list<QWidget*>{w.enablemanual, w.output, w.clearststb, w.insertva, w.appendva,
                                                         w.deleteva, w.runpan->captionLabel(),
                                                         w.outindpan->captionLabel()})
        expectFits(fit);
    for (QCheckBox* box : w.outsgbItems) expectFits(box);
    // The right corner of the menu bar lies inside the window, the longest texts fit.
    for (const char* text : {"23:59:59  31. 12.", "Not Connected", "1234 ms"}) {
        w.timerinf->setText(QString::fromLatin1(text));
        w.datetimemn->setText(QString::fromLatin1(text));
        expectFits(w.timerinf);
        expectFits(w.datetimemn);
    }
    EXPECT_LE(w.rightmenu->mapTo(&w, QPoint(w.rightmenu->width(), 0)).x(), w.width());
    EXPECT_GT(w.rightmenu->x(), w.frontmenu->actionGeometry(w.runtimem).right());
    // Labels stay inside their page.
    for (QWidget* label : std::initializer_list<QWidget*>{w.zarnlab, w.selprgl, w.vacurla}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(label->geometry().right(), label->parentWidget()->width());
    }
    // The readouts show their text whole.
    for (QLabel* readout : std::initializer_list<QLabel*>{w.statv, w.stata, w.statp, w.statr})
        EXPECT_LE(readout->fontMetrics().horizontalAdvance(QStringLiteral("1234.5W")), readout->width());
}
