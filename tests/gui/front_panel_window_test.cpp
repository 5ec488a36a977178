// The front panel as a whole: layout, menus, what the session says of the
// connection, the tick, closing.

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "front_panel_fixture.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/widgets/panel_widgets.h"
#include "link/scpi_text.h"
#include "util/duration.h"

using namespace psu;
using frontptest::FrontpTest;

namespace {

// Drives the whole window as a user, the session and the system would, and checks what it shows
// and what it sends on. The session's word on a connection is posted and arrives when the test
// lets the event loop deliver it, so several tests look once before deliverPosted and once after.
// The codes in comm record what was sent, in order. A modal question blocks the call that opened
// it, so a repeating timer, started beforehand, finds the box and notes its content in this record
// before it clicks.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Stays false when no box opened; the other fields then hold only their defaults, so check
    // this one first.
    bool seen = false;
};

// Answers the next message box that opens with `button`, noting what it showed.
void answerNextMessageBox(QMessageBox::StandardButton button, BoxSeen* seen) {
    // On the heap because this function returns before the box opens; the timer deletes itself
    // once it has answered. It repeats, since the box may take several rounds to appear.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // seen is kept as a pointer and written later from the box's own event loop, so the record
    // must outlive the answer.
    QObject::connect(timer, &QTimer::timeout, [timer, button, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopped before the click, so that it cannot answer a later box as well. It goes by
        // deleteLater because this code still runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        seen->seen = true;
        box->button(button)->click();
    });
    timer->start();
}

}  // namespace

TEST_F(FrontpTest, LayoutAfterShow) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zarn PSU control 4400"));
    // 736 is the design height with the status bar and 23 the bar itself, which leaves 713 for the
    // client.
    EXPECT_EQ(w->centralWidget()->size(), QSize(491, 736 - 23));
    EXPECT_EQ(w->statusBar()->height(), 23);
    EXPECT_EQ(w->width(), 491);
    EXPECT_EQ(w->minimumSize(), w->maximumSize());

    // onFirstShow: set-points into the edits and bars, the Sequence page, the records.
    EXPECT_EQ(frontptest::control<QLineEdit>(w, QStringLiteral("volted"))->text(), QStringLiteral("6.00"));
    EXPECT_EQ(frontptest::control<QLineEdit>(w, QStringLiteral("amped"))->text(), QStringLiteral("5.00"));
    // The bars count in tenths: 6.00 V is position 60 and 5.00 A is position 50. On that scale the
    // maximum of 900 is 90 V.
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->value(), 60);
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("ampssb"))->value(), 50);
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->maximum(), 900);
    EXPECT_EQ(frontptest::pageTabs(w)->currentWidget(), frontptest::control<QWidget>(w, QStringLiteral("tabprogram")));
    // Records count from 0 and the grid's columns from 1: channelTimings[2] is channel 3, and its
    // 330 seconds are the 5m 30s in column 3 below. In the same way curveSteps[2] gives the 20.00
    // in column 3 of the curve grid.
    EXPECT_EQ(ctx.session->records().channelTimings[2].onTime, 330);
    EXPECT_EQ(ctx.session->records().channelTimings[1].active, false);
    EXPECT_EQ(ctx.session->records().curveSteps[3].duration, 3600);
    EXPECT_EQ(ctx.session->records().curveSteps[2].current, 20.0);
    EXPECT_EQ(ctx.session->sequenceFileName(), ctx.dataFolder + QStringLiteral("Default.time"));
    EXPECT_LE(ctx.session->runState().runStartTime.secsTo(QDateTime::currentDateTime()), 60);

    // The grids as designed, fixed row and column included.
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 0, 0), QStringLiteral("Channel"));
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 1, 0), QStringLiteral("Status"));
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 6, 0), QStringLiteral("Total"));
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 0, 6), QStringLiteral(" 6"));
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 2, 3), QStringLiteral("5m 30s"));
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 1, 4), QStringLiteral("ON 2h25m"));
    // Row 0 and column 0 of gridCellText are the table's headers, which rowCount and columnCount
    // leave out; hence the + 1 to reach the 7 by 7 of the design.
    EXPECT_EQ(frontptest::channelGrid(w)->rowCount() + 1, 7);
    EXPECT_EQ(frontptest::channelGrid(w)->columnCount() + 1, 7);
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 0, 0), QStringLiteral("Step"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 3, 0), QStringLiteral("voltage V"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 0, 1), QStringLiteral("1"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 4, 3), QStringLiteral("20.00"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 3), QString());
    EXPECT_EQ(frontptest::curveStepCount(w), 6);

    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("zarnlab"))->text(),
              QStringLiteral("by Zarn Calvork Service       ") + QString::fromLatin1(StatisticsPage::webAddress));
    EXPECT_FALSE(frontptest::control<QGroupBox>(w, QStringLiteral("manualcb"))->isEnabled());
    // The index counts from 0 and the caption from 1; the & marks the 3 as the shortcut key.
    EXPECT_EQ(frontptest::outputLine(w, 2)->text(), QStringLiteral(" &3"));
    EXPECT_TRUE(frontptest::control<QTimer>(w, QStringLiteral("Timer1"))->isActive());
    EXPECT_EQ(frontptest::control<QTimer>(w, QStringLiteral("Timer1"))->interval(), 100);
}

TEST_F(FrontpTest, MenuAsDesigned) {
    EXPECT_EQ(frontptest::control<QMenu>(w, QStringLiteral("filemn"))->title(), QStringLiteral("&File"));
    EXPECT_EQ(frontptest::action(w, "savetimesmn")->statusTip(),
              QStringLiteral(" write actual seqence to last opened file - overwrites existing data "));
    EXPECT_EQ(frontptest::action(w, "exitmn")->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(frontptest::action(w, "connectmi")->text(), QStringLiteral("&Connect"));
    // Tag 2 means that the entry will connect, 1 that it will disconnect. The click goes by this
    // number and not by the caption.
    EXPECT_EQ(w->connectTag(), 2);
    EXPECT_FALSE(frontptest::control<QMenu>(w, QStringLiteral("contrlm"))->menuAction()->isEnabled());
    EXPECT_EQ(frontptest::action(w, "statstopmenu")->text(), QStringLiteral("S&TART"));
    EXPECT_EQ(frontptest::action(w, "restartm")->statusTip(), QStringLiteral("restart sequence "));
    EXPECT_EQ(frontptest::linkStatusLabel(w)->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(frontptest::linkStatusLabel(w)->statusTip(), QStringLiteral(" communication status "));
    EXPECT_EQ(frontptest::action(w, "runtimem")->statusTip(), QStringLiteral(" run time of sequence "));
    // runTimeAction starts with the run start time; the first tick replaces it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\d\\d\\.\\w+\\.\\d{4}$"))
                    .match(frontptest::action(w, "runtimem")->text())
                    .hasMatch())
        << frontptest::action(w, "runtimem")->text().toStdString();
    // Top-level order: the three menus, then the run time; date and state on the right.
    const auto top = w->menuBar()->actions();
    // Date and link state are not among these actions: they are labels inside the corner widget,
    // checked further down.
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0], frontptest::control<QMenu>(w, QStringLiteral("filemn"))->menuAction());
    EXPECT_EQ(top[2], frontptest::control<QMenu>(w, QStringLiteral("contrlm"))->menuAction());
    EXPECT_EQ(top[3], frontptest::action(w, "runtimem"));
    EXPECT_EQ(w->menuBar()->cornerWidget(Qt::TopRightCorner),
              frontptest::control<QWidget>(w, QStringLiteral("rightmenu")));
    EXPECT_EQ(frontptest::dateTimeLabel(w)->parentWidget(),
              frontptest::control<QWidget>(w, QStringLiteral("rightmenu")));
    EXPECT_EQ(frontptest::linkStatusLabel(w)->parentWidget(),
              frontptest::control<QWidget>(w, QStringLiteral("rightmenu")));
    // x is relative to the parent, so the comparison holds only because both labels sit in the
    // same widget, as just checked.
    EXPECT_LT(frontptest::dateTimeLabel(w)->x(), frontptest::linkStatusLabel(w)->x());
}

TEST_F(FrontpTest, TheSessionsWordShowsTheConnection) {
    // The steps build on one another: each starts from the state the step before left, so their
    // order matters.
    struct Step {
        const char* name;
        std::function<void()> said;
        const char* connectCaption;
        int tag;
        bool control;
        // The time is padded to three places: 7 gets two blanks in front, while 1234 takes the
        // room it needs. The start text stays after the connection has begun, until the first poll
        // brings a time.
        const char* linkStatusLabel;
    } steps[] = {
        {"connection started", [&] { connection(true); }, "&Disconnect", 1, true, "Disconnected"},
        {"poll of 7 ms", [&] { w->showPass(false, 7); }, "&Disconnect", 1, true, "  7 ms"},
        {"poll of 1234 ms", [&] { w->showPass(false, 1234); }, "&Disconnect", 1, true, "1234 ms"},
        // A measurement report's time is since the report before, not a poll's.
        {"measurement report", [&] { w->showPass(true, 101); }, "&Disconnect", 1, true, "1234 ms"},
        {"connection ended", [&] { connection(false); }, "&Connect", 2, false, "Not Connected"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.said();
        EXPECT_EQ(frontptest::action(w, "connectmi")->text(), QString::fromLatin1(s.connectCaption));
        EXPECT_EQ(w->connectTag(), s.tag);
        EXPECT_EQ(frontptest::control<QMenu>(w, QStringLiteral("contrlm"))->menuAction()->isEnabled(), s.control);
        EXPECT_EQ(frontptest::linkStatusLabel(w)->text(), QString::fromLatin1(s.linkStatusLabel));
    }
    // Being told about a connection must not make the window send anything in turn.
    EXPECT_TRUE(comm.codes.empty());
}

TEST_F(FrontpTest, ConnectMenuConnectsOrDisconnectsByItsTag) {
    // The supply has to live until the end of the test, as the connection made below talks to it.
    const auto supply = quietSupply();
    frontptest::action(w, "connectmi")->trigger();
    // The session counts as connected at once, while the connect code is posted and so still
    // missing from the list in the next check.
    EXPECT_TRUE(ctx.session->connected());
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::uncheckDetailed}));
    // The caption waits for the session's word.
    EXPECT_EQ(frontptest::action(w, "connectmi")->text(), QStringLiteral("&Connect"));
    deliverPosted();
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::uncheckDetailed, tap::connect}));
    EXPECT_EQ(frontptest::action(w, "connectmi")->text(), QStringLiteral("&Disconnect"));
    // Dialled where the fields point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !supply->lines().empty(); }, 20000));
    // The first line of a new connection is the reset, ahead of whatever else is sent.
    EXPECT_EQ(supply->lines().front(), std::string(psu::scpi::reset));

    comm.codes.clear();
    frontptest::action(w, "connectmi")->trigger();
    EXPECT_FALSE(ctx.session->connected());
    deliverPosted();
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::disconnect}));
    EXPECT_EQ(frontptest::action(w, "connectmi")->text(), QStringLiteral("&Connect"));

    comm.codes.clear();
    // A tag that is neither 1 nor 2 does nothing, even though the caption still offers to connect.
    frontptest::action(w, "connectmi")->setData(7);
    frontptest::action(w, "connectmi")->trigger();
    EXPECT_TRUE(comm.codes.empty());
}

TEST_F(FrontpTest, CloseAsksFirst) {
    QSignalSpy closed(w.get(), &FrontPanelWindow::closed);
    BoxSeen box;
    // Armed before the trigger, which does not return until the question is answered.
    answerNextMessageBox(QMessageBox::No, &box);
    frontptest::action(w, "exitmn")->trigger();
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.title, QStringLiteral("Warning!"));
    EXPECT_EQ(box.text, QStringLiteral("Do you want to close?"));
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    // The answer No leaves all as it was: window open, nothing sent, no closed signal.
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(comm.codes.empty());
    EXPECT_EQ(closed.count(), 0);

    BoxSeen yes;
    answerNextMessageBox(QMessageBox::Yes, &yes);
    // The second try goes through close() instead of the menu entry and meets the same question.
    // It returns true because the close was accepted.
    EXPECT_TRUE(w->close());
    ASSERT_TRUE(yes.seen);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(closed.count(), 1);
    // The close handled no event after the answer: the session's word comes from the loop.
    EXPECT_TRUE(comm.codes.empty());
    deliverPosted();
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::disconnect}));
}

TEST_F(FrontpTest, LogOffClosesWithoutQuestion) {
    QSignalSpy closed(w.get(), &FrontPanelWindow::closed);
    w->logOff();
    w->closeWithoutQuestion();
    EXPECT_TRUE(comm.codes.empty());
    deliverPosted();
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::disconnect}));
    EXPECT_FALSE(w->isVisible());
    // logOff and closeWithoutQuestion together give one closed signal and one disconnect, not one
    // from each call.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FrontpTest, LogOffWhileTheCloseQuestionIsOpen) {
    QSignalSpy closed(w.get(), &FrontPanelWindow::closed);
    bool asked = false;
    auto* timer = new QTimer;
    timer->setInterval(5);
    // Capturing by reference works because the trigger below blocks until the box is gone, and the
    // timer has stopped itself by then.
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        asked = true;
        // As SIGTERM does it, from inside the question's loop.
        w->logOff();
        w->closeWithoutQuestion();
    });
    timer->start();
    // Returns when the question's loop ends, which the log-off inside it brings about without a
    // click on either button. What follows the question must then not close a second time: one
    // signal, one disconnect.
    frontptest::action(w, "exitmn")->trigger();
    ASSERT_TRUE(asked);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(closed.count(), 1);
    deliverPosted();
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::disconnect}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The window manager's close can come in while the end is under way (SIGTERM
// while a close was waiting): the end handles no event in its middle, and the
// close that follows it must not open the question, which nothing would answer.
TEST_F(FrontpTest, ACloseThatArrivesDuringTheEndRunsAfterItAndAsksNothing) {
    QSignalSpy closed(w.get(), &FrontPanelWindow::closed);
    bool asked = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = true;
            box->reject();  // so that a failing test still ends
        }
    });
    // Unlike the timers above, this one goes on until it is stopped by hand, so it covers both the
    // end itself and the late close.
    watch.start();
    bool closeRan = false;
    // A zero timer fires at the next turn of the event loop. If the end below handled events, the
    // close would run inside it and closeRan would already be true when it returns.
    QTimer::singleShot(0, w.get(), [&] {
        closeRan = true;
        w->close();
    });
    w->endWithoutQuestion();
    EXPECT_FALSE(closeRan);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(closed.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closeRan; }, 5000));
    watch.stop();
    EXPECT_FALSE(asked);
    // The late close finds the window already closed and must not signal a second time.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::disconnect}));
}

TEST_F(FrontpTest, WhatTheSessionSaysAfterTheWindowWentReachesNobody) {
    // Destroys the window while the session lives on. A call still bound to the window would now
    // reach a dead object, so the session is made to report a connection, a pass and its limits.
    w.reset();
    connection(true);
    ctx.session->handlePass(true, 0);
    ctx.session->applyLimits();
    // Whatever the session had posted for the window would be delivered here.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(errors.empty());
}

TEST_F(FrontpTest, TickShowsRunTimeStateAndClock) {
    // The steps run in order on one window and carry state along: -1 leaves the connection as it
    // was, so the one started in the third step still holds in the fourth.
    struct Step {
        const char* name;
        int connected;  // the session's word before the tick: 1 started, 0 ended, -1 none
        bool running;
        const char* runStatePanel;
        QColor colour;  // invalid: the default colour
        const char* startStop;
    } steps[] = {
        {"stopped, not connected: unchanged", -1, false, "Status", QColor(), "S&TART"},
        {"running, not connected", -1, true, "FAILED", QColor(Qt::red), "S&TOP"},
        {"running, connected", 1, true, "Running", QColor(Qt::yellow), "S&TOP"},
        {"stopped, connected", -1, false, "Stopped", QColor(), "S&TART"},
        {"stopped, disconnected: keeps the text", 0, false, "Stopped", QColor(), "S&TART"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.connected >= 0) connection(s.connected == 1);
        ctx.link->setSequenceRunning(s.running);
        // 3725 s is 1 h 2 min 5 s. It is set before the tick, which copies it into the menu bar
        // whether or not the sequence runs.
        device([](ThreadValues& d) { d.runSeconds = 3725; });
        frontptest::tick(w);
        EXPECT_EQ(frontptest::runStatePanel(w)->caption(), QString::fromLatin1(s.runStatePanel));
        const QColor expected = s.colour.isValid()
                                    ? s.colour
                                    : frontptest::runStatePanel(w)->parentWidget()->palette().color(QPalette::Window);
        EXPECT_EQ(frontptest::runStatePanel(w)->colour(), expected);
        // The caption follows the running flag alone: the second step shows S&TOP although there
        // is no connection and the state reads FAILED.
        EXPECT_EQ(frontptest::action(w, "statstopmenu")->text(), QString::fromLatin1(s.startStop));
        EXPECT_EQ(frontptest::action(w, "runtimem")->text(), QString::fromStdString(formatDurationLong(3725)));
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  \\d\\d\\. \\d\\d\\.$"))
                    .match(frontptest::dateTimeLabel(w)->text())
                    .hasMatch())
        << frontptest::dateTimeLabel(w)->text().toStdString();
}

TEST_F(FrontpTest, TimerRunsTheTick) {
    // A marker that no clock text can equal. Once it is gone the window's own timer has run a
    // tick, as this test calls none itself.
    frontptest::dateTimeLabel(w)->setText(QStringLiteral("NOW"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frontptest::dateTimeLabel(w)->text() != QStringLiteral("NOW"); }, 5000));
}

namespace {

// Counts the queued calls that reach a window through the window thread's queue.
class QueuedCalls : public QObject {
public:
    explicit QueuedCalls(QObject* window) { window->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // MetaCall is the event behind queued signals and queued invokeMethod calls. Returning
        // false lets each of them go on to the window.
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }
    int count = 0;
};

}  // namespace

TEST_F(FrontpTest, TheSessionsPassesWaitForTheTickAndWakeNothing) {
    // The ticks are the test's own.
    frontptest::control<QTimer>(w, QStringLiteral("Timer1"))->stop();
    auto* volts = frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv"));
    auto* points = frontptest::control<psu::ClickLabel>(w, QStringLiteral("spointsl"));
    // The x of the last point is its running number, so it grows by 1 with each reading drawn,
    // even when the chart drops old points.
    const auto chartPoints = [&] { return frontptest::chart(w)->points(MeasurementChart::voltageIndex).last().x(); };
    const double pointsBefore = chartPoints();
    SupplySession& session = *ctx.session;
    QueuedCalls queued(w.get());
    session.startThread();
    struct StopThread {
        SupplySession& session;
        // Also runs when a failed ASSERT leaves the test early. Being declared after queued, the
        // guard is destroyed first, so the thread has stopped before the filter goes.
        ~StopThread() { session.stopThread(); }
    } stop{session};
    const auto link = session.linkReports();
    // The passes as the link reports them, handled on the session's thread.
    const auto passes = [&](const std::function<void()>& reports, uint64_t count) {
        // Read before the reports go out: a pass handled quickly would otherwise be part of the
        // start value, and the wait for before + count would not be met.
        const uint64_t before = session.passesHandled();
        reports();
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.passesHandled() == before + count; }, 20000));
        // Gives a call queued for the window the chance to arrive; without it a count of 0 would
        // prove nothing.
        QCoreApplication::processEvents();
    };

    device([](ThreadValues& d) {
        d.measuredVoltage = 7.5;
        d.measuredCurrent = 1.5;
    });
    passes(
        [&] {
            // The polls stand on both sides of the measurement. The tick must still know of the
            // reading although a poll came last, and must show the later poll's time, 4 and not 3.
            link->pollTimed(3);
            link->measurementsReady(101);
            link->pollTimed(4);
        },
        3);
    // Nothing has come through the window thread's queue, and nothing is shown yet.
    EXPECT_EQ(queued.count, 0);
    EXPECT_EQ(volts->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(chartPoints(), pointsBefore);

    // The tick shows the latest pass: the readouts and the chart once for the
    // measurement report, the poll time of the last poll, every pass counted.
    frontptest::tick(w);
    EXPECT_EQ(volts->text(), QStringLiteral("7.5000V"));
    EXPECT_EQ(chartPoints(), pointsBefore + 1);
    EXPECT_EQ(frontptest::linkStatusLabel(w)->text(), QStringLiteral("  4 ms"));
    EXPECT_EQ(points->text(), QStringLiteral("3"));

    // A tick with nothing new shows nothing again.
    frontptest::tick(w);
    EXPECT_EQ(chartPoints(), pointsBefore + 1);

    // Polls without a measurement report: counted and timed, but no reading.
    device([](ThreadValues& d) { d.measuredVoltage = 9.0; });
    passes([&] { link->pollTimed(12); }, 1);
    frontptest::tick(w);
    // 9.0 V is in the device record, but no measurement report announced it, so the readout keeps
    // the last reported reading.
    EXPECT_EQ(volts->text(), QStringLiteral("7.5000V"));
    EXPECT_EQ(chartPoints(), pointsBefore + 1);
    EXPECT_EQ(frontptest::linkStatusLabel(w)->text(), QStringLiteral(" 12 ms"));
    EXPECT_EQ(points->text(), QStringLiteral("4"));
    EXPECT_EQ(queued.count, 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(FrontpTest, CommunicationMenuShowsTheWindow) {
    QWidget other;
    w->setCommWindow(&other);
    ASSERT_FALSE(other.isVisible());
    frontptest::action(w, "commmn")->trigger();
    EXPECT_TRUE(other.isVisible());
}

TEST_F(FrontpTest, HintShowsInTheStatusBarUntilTheNextText) {
    w->setStatusText(QStringLiteral("status line"));
    // The event is made and sent by hand, so the test does not depend on where the pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statp")), &enter);
    // The hint is the bar's temporary message. The status line is a separate text and stays as it
    // was.
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("calculated power"));
    EXPECT_EQ(w->statusText(), QStringLiteral("status line"));
    measurement(1.0, 1.0);
    // A pass writes a new status line and takes the hint away, so that the hint does not cover it.
    EXPECT_TRUE(w->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(w->statusText().startsWith(QStringLiteral(" 0  0  0\t")));
}

TEST_F(FrontpTest, PollDoneEvaluatesTheSequenceOnlyWhileItRuns) {
    // Kept for comparison: a poll with no sequence running must not write over the design's text.
    const QString designStatus = gridCellText(frontptest::channelGrid(w), 1, 1);
    w->showPass(false, 20);
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 1, 1), designStatus);
    EXPECT_TRUE(comm.codes.empty());

    ctx.link->setSequenceRunning(true);
    // At second 0 the active channels are at the start of their ON time and the curve is in step
    // 1.
    device([](ThreadValues& d) { d.runSeconds = 0; });
    w->showPass(false, 20);
    // Channels 1, 3, 4 and 5 are active and start ON; 3 and 6 blink.
    EXPECT_EQ(ctx.link->snapshot().outputMask, 0b011101);
    EXPECT_EQ(ctx.link->snapshot().blinkMask, 0b100100);
    const bool on[] = {true, false, true, true, true, false};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(frontptest::outputLine(w, k)->isChecked(), on[k]) << k;
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 1, 1), QStringLiteral("ON  5m 0s"));
    // Channel 2 is the one whose record is inactive, channelTimings[1] in the layout test.
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 1, 2), QStringLiteral("Disabled"));
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 3, 4), QStringLiteral("5m 0s"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 2, 4), QStringLiteral("1h 0m"));  // "60m" rendered
    // The leading blank tells this text from the design's plain 20.00, so the cell has been
    // written anew.
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 4, 3), QStringLiteral(" 20.00"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 2), QStringLiteral("Waiting"));
    // Step 1 is current: 5 V, 4 A; the bars move and send, and the output goes on.
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("vacurla"))->text(), QStringLiteral("  5.00V   4.00A"));
    // 5 V and 4 A in tenths. Before the pass the bars stood at 60 and 50, so both have to move.
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->value(), 50);
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("ampssb"))->value(), 40);
    EXPECT_EQ(frontptest::control<QLineEdit>(w, QStringLiteral("volted"))->text(), QStringLiteral("5.00"));
    EXPECT_TRUE(frontptest::control<QPushButton>(w, QStringLiteral("output"))->isChecked());
    EXPECT_TRUE(ctx.dev->outputOn);
    // Voltage, current and output each change in this one poll, which makes three codes.
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::queueSetpoints, tap::queueSetpoints, tap::queueSetpoints}));
}
