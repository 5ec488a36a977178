// START/STOP and Restart from the "&Control" menu: what they send to the
// communication window and show; and a whole run against the simulated supply,
// checked in its traffic record.

#include <QTemporaryDir>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "front_panel_fixture.h"
#include "gui/comm/comm_window.h"
#include "gui/widgets/panel_widgets.h"
#include "front_panel_link_fixture.h"
#include "support/sim_process.h"

using namespace psu;
using frontptest::FrontpTest;

namespace {

// The codes the runner's commands send, in order (other windows' traffic left out).
std::vector<int> runnerCodes(const std::vector<int>& codes) {
    std::vector<int> out;
    for (int c : codes)
        if (c == tap::queueSetpoints || c == tap::queueProtRead) out.push_back(c);
    return out;
}

}  // namespace

TEST_F(FrontpTest, StartStopThroughTheMenu) {
    connection(true);
    ASSERT_TRUE(frontptest::control<QMenu>(w, QStringLiteral("contrlm"))->isEnabled());

    frontptest::action(w, "statstopmenu")->trigger();
    EXPECT_TRUE(ctx.link->snapshot().sequenceRunning);
    // Both bars move to step 1 and the output goes on (a 101 each), START queues the
    // set-points once more, and the protection read follows after the pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm.count(tap::queueProtRead) == 1; }, 5000));
    EXPECT_EQ(runnerCodes(comm.codes), (std::vector<int>{101, 101, 101, 101, 103}));
    EXPECT_TRUE(frontptest::control<QPushButton>(w, QStringLiteral("output"))->isChecked());
    EXPECT_TRUE(ctx.dev->outputOn);
    EXPECT_EQ(ctx.link->snapshot().outputMask, 0b011101);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return frontptest::runStatePanel(w)->caption() == QStringLiteral("Running"); }, 5000));
    EXPECT_EQ(frontptest::runStatePanel(w)->colour(), QColor(Qt::yellow));
    EXPECT_EQ(frontptest::action(w, "statstopmenu")->text(), QStringLiteral("S&TOP"));

    // At run second 320 channels 1 and 4 are in their OFF phase.
    device([](ThreadValues& d) { d.runSeconds = 320; });
    w->showPass(false, 20);
    ASSERT_EQ(ctx.link->snapshot().outputMask, 0b010100);

    comm.codes.clear();
    frontptest::action(w, "statstopmenu")->trigger();
    EXPECT_FALSE(ctx.link->snapshot().sequenceRunning);
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm.count(tap::queueProtRead) == 1; }, 5000));
    // Only the output changes (off), so one 101 from the toggle and START/STOP's own.
    EXPECT_EQ(runnerCodes(comm.codes), (std::vector<int>{101, 101, 103}));
    EXPECT_FALSE(frontptest::control<QPushButton>(w, QStringLiteral("output"))->isChecked());
    EXPECT_FALSE(ctx.dev->outputOn);
    // A pause: the lines keep the run's last mask, and the run time stands.
    EXPECT_EQ(ctx.link->snapshot().outputMask, 0b010100);
    EXPECT_EQ(ctx.link->snapshot().runSeconds, 320);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return frontptest::runStatePanel(w)->caption() == QStringLiteral("Stopped"); }, 5000));
    EXPECT_EQ(frontptest::runStatePanel(w)->colour(),
              frontptest::runStatePanel(w)->parentWidget()->palette().color(QPalette::Window));
    EXPECT_EQ(frontptest::action(w, "statstopmenu")->text(), QStringLiteral("S&TART"));

    // START continues from run second 320 with the lifetime charged so far.
    frontptest::action(w, "statstopmenu")->trigger();
    EXPECT_TRUE(ctx.link->snapshot().sequenceRunning);
    EXPECT_TRUE(frontptest::control<QPushButton>(w, QStringLiteral("output"))->isChecked());
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 1, 1), QStringLiteral("OFF 2m 40s"));
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 6, 1), QStringLiteral("9m 59s"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 1), QStringLiteral("Done"));
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("vacurla"))->text(), QStringLiteral("  4.00V  10.00A"));
}

TEST_F(FrontpTest, TheCurrentStepLabelStandsOnOneLine) {
    auto* label = frontptest::control<QLabel>(w, QStringLiteral("vacurla"));
    connection(true);
    const struct {
        double volt, curr;
        const char* shown;
    } cases[] = {
        {5.0, 4.0, "  5.00V   4.00A"},
        {70.0, 24.0, " 70.00V  24.00A"},
        {100.0, 100.0, "100.00V 100.00A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ctx.session->records().curveSteps[0] = CurveStep{c.volt, c.curr, 300, 0};
        evaluate();
        ASSERT_EQ(label->text(), QString::fromLatin1(c.shown));
        // All of it on one line, inside the page, in a font still to be read.
        EXPECT_FALSE(label->wordWrap());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
        EXPECT_GE(label->fontMetrics().height(), 8);
        EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height());
        EXPECT_LE(label->geometry().right(), label->parentWidget()->contentsRect().right());
    }
}

TEST_F(FrontpTest, RestartRenewsLifetimesAndTheCurve) {
    connection(true);
    frontptest::action(w, "statstopmenu")->trigger();
    for (int32_t second : {400, 401}) {
        device([second](ThreadValues& d) { d.runSeconds = second; });
        w->showPass(false, 20);
    }
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 6, 1), QStringLiteral("9m 58s"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 1), QStringLiteral("Done"));
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->value(), 40);
    // Restart also starts a stopped sequence.
    frontptest::action(w, "statstopmenu")->trigger();
    ASSERT_FALSE(ctx.link->snapshot().sequenceRunning);
    // START's and STOP's protection reads follow 200 ms after each.
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm.count(tap::queueProtRead) == 2; }, 5000));

    comm.codes.clear();
    frontptest::action(w, "restartm")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm.count(tap::queueProtRead) == 1; }, 5000));
    // The session resets the link's counter itself; then both bars, the output and Restart's own 101.
    EXPECT_EQ(runnerCodes(comm.codes), (std::vector<int>{101, 101, 101, 101, 103}));
    EXPECT_TRUE(ctx.link->snapshot().sequenceRunning);
    EXPECT_EQ(ctx.link->snapshot().runSeconds, 0);
    EXPECT_EQ(ctx.session->runState().lastEvaluatedSecond, 0u);
    for (const ChannelTiming& ch : ctx.session->records().channelTimings) EXPECT_EQ(ch.usedTime, 0);
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 1, 1), QStringLiteral("ON  5m 0s"));
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 6, 1), QStringLiteral("10m 0s"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 1), QStringLiteral("5m 0s"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 2), QStringLiteral("Waiting"));
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("vacurla"))->text(), QStringLiteral("  5.00V   4.00A"));
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->value(), 50);
    EXPECT_TRUE(ctx.dev->outputOn);

    // The next second is charged again from the whole lifetime.
    device([](ThreadValues& d) { d.runSeconds = 1; });
    w->showPass(false, 20);
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 6, 1), QStringLiteral("9m 59s"));
}

// START/STOP, Restart, a halted run, a set-point and the output asked of the
// session from its own thread, as a script's commands will come: the panel shows
// each as it shows the menu's and its own controls', and the history marks them.
TEST_F(FrontpTest, CommandsGivenToTheSessionShowOnThePanel) {
    // The session marks a connection as it announces it.
    ctx.session->recordConnectionEvent(true, QStringLiteral("127.0.0.1:8462"));
    connection(true);
    limitsKnown(60.0, 24.0);
    auto* output = frontptest::control<QPushButton>(w, QStringLiteral("output"));
    auto* voltageBar = frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"));
    auto* voltageEdit = frontptest::control<QLineEdit>(w, QStringLiteral("volted"));
    auto* currentEdit = frontptest::control<QLineEdit>(w, QStringLiteral("amped"));
    auto* stepLabel = frontptest::control<QLabel>(w, QStringLiteral("vacurla"));
    SupplySession& session = *ctx.session;
    session.startThread();
    const auto onSessionThread = [&session](const std::function<void()>& command) {
        QMetaObject::invokeMethod(&session, command, Qt::BlockingQueuedConnection);
    };
    const auto marks = [&] {
        QStringList texts;
        for (const HistoryEvent& e : ctx.session->history().events()) texts << e.text;
        return texts;
    };

    onSessionThread([&session] { session.startStop(); });
    // The views hear of it through the window thread's queue.
    EXPECT_TRUE(QTest::qWaitFor([&] { return output->isChecked(); }, 10000));
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 1, 1), QStringLiteral("ON  5m 0s"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 1), QStringLiteral("5m 0s"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 2), QStringLiteral("Waiting"));
    EXPECT_EQ(stepLabel->text(), QStringLiteral("  5.00V   4.00A"));
    EXPECT_EQ(voltageBar->value(), 50);
    EXPECT_EQ(voltageEdit->text(), QStringLiteral("5.00"));
    EXPECT_EQ(currentEdit->text(), QStringLiteral("4.00"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return frontptest::action(w, "statstopmenu")->text() == QStringLiteral("S&TOP"); }, 5000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return frontptest::runStatePanel(w)->caption() == QStringLiteral("Running"); }, 5000));

    // A set-point typed elsewhere: the bar truncates it to its step, the edit says so.
    onSessionThread([&session] { session.enterVoltage(7.25); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return voltageEdit->text() == QStringLiteral("7.20"); }, 10000))
        << voltageEdit->text().toStdString();
    EXPECT_EQ(voltageBar->value(), 72);

    onSessionThread([&session] { session.startStop(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !output->isChecked(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return frontptest::action(w, "statstopmenu")->text() == QStringLiteral("S&TART"); }, 5000));
    onSessionThread([&session] { session.setOutputOn(true); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return output->isChecked(); }, 10000));
    EXPECT_TRUE(ctx.dev->outputOn);

    onSessionThread([&session] { session.restart(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return voltageBar->value() == 50; }, 10000));
    EXPECT_TRUE(output->isChecked());
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 6, 1), QStringLiteral("10m 0s"));
    EXPECT_EQ(voltageEdit->text(), QStringLiteral("5.00"));

    // A reconnect that found another supply halts the run, as a STOP does.
    onSessionThread([&session] { session.haltRun(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !output->isChecked(); }, 10000));
    session.stopThread();
    EXPECT_FALSE(ctx.link->snapshot().sequenceRunning);
    EXPECT_EQ(marks(), QStringList({"Connection started", "Sequence START", "Sequence STOP", "Sequence Restart",
                                    "Sequence STOP"}));
}

// ---- Against the simulated supply -------------------------------------------------

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Poll {
    double ms = 0;  // when the supply received it, on the program's tick clock
    int uout = 0;
};

// The poll lines of the record with their user-output value.
std::vector<Poll> polls(const std::vector<psutest::RecordLine>& record) {
    std::vector<Poll> out;
    const std::string marker = "UOUT ";
    for (const auto& r : record) {
        if (r.text.rfind("meas:volt?", 0) != 0) continue;
        const auto at = r.text.rfind(marker);
        if (at == std::string::npos) continue;
        out.push_back({r.ms, std::stoi(r.text.substr(at + marker.size()))});
    }
    return out;
}

std::vector<Poll> pollsBetween(const std::vector<Poll>& all, double fromMs, double toMs) {
    std::vector<Poll> out;
    for (const Poll& p : all)
        if (p.ms >= fromMs && p.ms < toMs) out.push_back(p);
    return out;
}

// The values one bit of the polls took, each run of equal values once.
std::vector<int> bitHistory(const std::vector<Poll>& ps, int bit) {
    std::vector<int> out;
    for (const Poll& p : ps) {
        const int v = (p.uout >> bit) & 1;
        if (out.empty() || out.back() != v) out.push_back(v);
    }
    return out;
}

bool containsOnOffOn(const std::vector<int>& history) {
    static const int onOffOn[] = {1, 0, 1};
    return std::search(history.begin(), history.end(), std::begin(onOffOn), std::end(onOffOn)) != history.end();
}

// Both windows against the simulated supply.
class RunnerLinkTest : public FrontpLinkFixture {};

}  // namespace

TEST_F(RunnerLinkTest, ARunDrivesTheLinesAndSetpoints) {
    // A sequence in seconds, so that it shows its changes quickly.
    const char* channels[6][5] = {
        {"1h", "0s", "Light", "ON", "1h"},   // 1: ON throughout
        {"1h", "0s", "Light", "off", "1h"},  // 2: not in the sequence
        {"1h", "0s", "Blink", "ON", "1h"},   // 3: ON and blinking
        {"2s", "2s", "Light", "ON", "1h"},   // 4: 3 s ON, 1 s OFF
        {"1h", "0s", "Light", "ON", "2s"},   // 5: done after its lifetime
        {"1h", "0s", "Blink", "off", "1h"},  // 6: not in the sequence
    };
    for (int r = 1; r <= 6; ++r)
        for (int c = 2; c <= 6; ++c)
            setGridCellText(frontptest::channelGrid(frontPanel), c, r, QString::fromLatin1(channels[r - 1][c - 2]));
    frontptest::control<psu::SequencePage>(frontPanel, QStringLiteral("tabprogram"))->storeTable();
    frontptest::curveGrid(frontPanel)->setRowCount(2);
    const char* steps[2][3] = {{"2s", "3", "1"}, {"2s", "4.5", "2"}};
    for (int s = 1; s <= 2; ++s)
        for (int c = 2; c <= 4; ++c)
            setGridCellText(frontptest::curveGrid(frontPanel), c, s, QString::fromLatin1(steps[s - 1][c - 2]));
    frontptest::control<psu::CurvePage>(frontPanel, QStringLiteral("Tabcurve"))->storeTable();

    frontPanel->toggleConnection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return frontptest::control<QScrollBar>(frontPanel, QStringLiteral("voltsb"))->maximum() == 700 &&
                   frontptest::control<QScrollBar>(frontPanel, QStringLiteral("ampssb"))->maximum() == 240;
        },
        15000));
    ASSERT_TRUE(frontptest::control<QMenu>(frontPanel, QStringLiteral("contrlm"))->isEnabled());

    const double startedAt = nowMs();
    frontptest::action(frontPanel, "statstopmenu")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasLine("sour:volt 3.00;sour:curr 1.00;output 1"); }, 15000));
    // A pass under way at START still polls with the lines it took before; from the
    // first poll with the run's lines on, every poll carries the running sequence's masks.
    double runFrom = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const Poll& p : polls(sim.record()))
                if (p.ms >= startedAt && (p.uout & 1)) return (runFrom = p.ms) > 0;
            return false;
        },
        15000));

    // Run until channel 4 has been OFF and ON again, channel 5 has finished and
    // step 2 has been sent.
    auto running = [&] { return pollsBetween(polls(sim.record()), runFrom, nowMs() + 1e9); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto ps = running();
            const auto ch5 = bitHistory(ps, 4);
            return containsOnOffOn(bitHistory(ps, 3)) && ch5.size() >= 2 &&
                   hasLine("sour:volt 4.50;sour:curr 2.00;output 1");
        },
        30000));

    const double runTo = nowMs();
    frontptest::action(frontPanel, "statstopmenu")->trigger();
    const double stoppedFrom = nowMs();
    const int32_t mask = ctx.link->snapshot().outputMask;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return hasLine("sour:volt 4.50;sour:curr 2.00;output 0") &&
                   pollsBetween(polls(sim.record()), stoppedFrom, nowMs() + 1e9).size() >= 10 &&
                   countLine("stat:oper:shut:prot:cond?") >= 2;
        },
        15000));

    const auto record = sim.record();
    const auto all = polls(record);
    const auto run = pollsBetween(all, runFrom, runTo);
    ASSERT_GT(run.size(), 20u);
    int blinkChecked = 0;
    for (std::size_t i = 1; i < all.size(); ++i) {
        const Poll& p = all[i];
        if (p.ms < runFrom || p.ms >= runTo) continue;
        SCOPED_TRACE(testing::Message() << "poll at " << p.ms << " ms, UOUT " << p.uout);
        EXPECT_EQ(p.uout & 1, 1);         // channel 1 always ON
        EXPECT_EQ(p.uout & 0b10, 0);      // channel 2 disabled
        EXPECT_EQ(p.uout & 0b100000, 0);  // channel 6 disabled
        EXPECT_EQ(p.uout & ~0x3F, 0);
        // Channel 3 blinks: lit in the odd 600 ms phases only, as far as the record
        // tells the phase the poll was built in.
        const auto phase = psutest::pollPhase(all[i - 1].ms, p.ms);
        if (!phase) continue;
        EXPECT_EQ((p.uout >> 2) & 1, *phase % 2 == 1 ? 1 : 0);
        ++blinkChecked;
    }
    EXPECT_GT(blinkChecked, 10);
    EXPECT_TRUE(containsOnOffOn(bitHistory(run, 3)));
    // Channel 5 is ON until its lifetime is used up, then off for good.
    EXPECT_EQ(bitHistory(run, 4), (std::vector<int>{1, 0}));

    // The curve's steps in order, each with the output on.
    const size_t step1 = lineIndex("sour:volt 3.00;sour:curr 1.00;output 1");
    const size_t step2 = lineIndex("sour:volt 4.50;sour:curr 2.00;output 1");
    const size_t stop = lineIndex("sour:volt 4.50;sour:curr 2.00;output 0");
    EXPECT_LT(step1, step2);
    EXPECT_LT(step2, stop);

    // Stopped: the main output is off, and the lines keep the run's last mask
    // without blinking.
    // The first poll after STOP may still carry the lines its pass took before
    // the STOP (the link takes new masks at the exchange after a poll's answer).
    const auto stopped = pollsBetween(all, stoppedFrom, nowMs() + 1e9);
    ASSERT_GE(stopped.size(), 11u);
    EXPECT_NE(mask & 0b100, 0);
    for (std::size_t i = 1; i < stopped.size(); ++i)
        EXPECT_EQ(stopped[i].uout, mask & 0xFF) << "poll at " << stopped[i].ms << " ms";
    EXPECT_TRUE(errors.empty());
}

// What a user did: during a run, a double click on the sequence name, Restart,
// another double click. Each of the three writes its row, the Restart's at the
// new run's second 0 even when no tick sees that second (a busy window thread,
// or the link's counter in the phase just before its next second); and the
// Restart still reaches the supply (its protection read).
TEST_F(RunnerLinkTest, DoubleClickRestartDoubleClickWritesThreeRows) {
    frontPanel->toggleConnection();
    // Past the handshake: the supply's limits are known.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frontptest::control<QScrollBar>(frontPanel, QStringLiteral("voltsb"))->maximum() == 700; },
        15000));
    frontptest::action(frontPanel, "statstopmenu")->trigger();
    const std::string protRead = "stat:oper:shut:prot:cond?";
    ASSERT_TRUE(waitForCount(protRead, 1));

    auto* name = frontptest::control<QLabel>(frontPanel, QStringLiteral("selprgl"));
    const QDir data(ctx.dataFolder + QStringLiteral("Data"));
    auto rowCount = [&] {
        int n = 0;
        for (const QString& file : data.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
            if (file.endsWith(QStringLiteral(".events.txt"))) continue;
            QFile f(data.filePath(file));
            if (!f.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty() && !line.startsWith(';')) ++n;
        }
        return n;
    };
    // A few rounds, so that the Restarts meet the counter in different phases.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The first row at a second other than 0, or the Restart would have no row to add.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.link->snapshot().runSeconds >= 1; }, 15000));
        const int protBefore = countLine(protRead);
        QTest::mouseDClick(name, Qt::LeftButton);
        // No tick until the new run has counted its second 1.
        frontptest::control<QTimer>(frontPanel, QStringLiteral("Timer1"))->stop();
        frontptest::action(frontPanel, "restartm")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.link->snapshot().runSeconds >= 1; }, 15000));
        frontptest::control<QTimer>(frontPanel, QStringLiteral("Timer1"))->start();
        QTest::mouseDClick(name, Qt::LeftButton);
        EXPECT_EQ(rowCount(), 3 * round);
        EXPECT_TRUE(waitForCount(protRead, protBefore + 1));
    }
    EXPECT_TRUE(errors.empty());
}
