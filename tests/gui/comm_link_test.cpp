// The communication window driving the client thread against the simulated
// supply over loopback.

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <iostream>

#include "comm_fixture.h"
#include "comm_controls.h"

using namespace psutest;

namespace {

// Only the start of a poll line is compared, so whatever follows the last semicolon does not
// matter.
const std::string pollPrefix = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;";
// Counts recorded lines, so index 10 is the last line of the handshake and index 11 the first line
// sent by a pass.
constexpr std::size_t handshakeLength = 11;  // "*rst" ... "sour:curr:max?"

// Searching backwards from position 0 can match only at the very start, which makes this a
// starts-with test that does not scan the rest of the line.
bool isPoll(const std::string& line) { return line.rfind(pollPrefix, 0) == 0; }

int countPolls(const std::vector<std::string>& lines) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), isPoll));
}

// Builds a predicate for waitForRecord. It captures n by value because the lambda outlives this
// call, and it asks for at least n polls because more may arrive between two looks at the record.
auto polls(int n) {
    return [n](const std::vector<std::string>& lines) { return countPolls(lines) >= n; };
}

}  // namespace

TEST_F(CommWindowTest, ConnectAndDisconnectSetTheButtons) {
    SimProcess sim({"--idn", "DELTA SIM,<b>PS</b> 70-24", "--pud", "bench <3"});
    connectTo(sim);
    EXPECT_FALSE(commtest::connectButton(w)->isEnabled());
    EXPECT_TRUE(commtest::disconnectButton(w)->isEnabled());
    EXPECT_TRUE(commtest::sendButton(w)->isEnabled());
    EXPECT_EQ(messages().back(), "Connect click end");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connectionReports().empty(); }, 10000));
    EXPECT_TRUE(connectionReports().front());

    // The handshake's texts reach the labels as they are, and the log line by line.
    ASSERT_TRUE(waitForMessage("Running..."));
    EXPECT_EQ(commtest::identityLabel(w)->text(), "DELTA SIM,<b>PS</b> 70-24");
    EXPECT_EQ(commtest::userDataLabel(w)->text(), "bench <3");
    const auto log = messages();
    const auto connectEnd = log.indexOf("Connect click end");
    const auto starting = log.indexOf("Starting...");
    ASSERT_GE(connectEnd, 0);
    EXPECT_GT(starting, connectEnd);
    EXPECT_GT(log.indexOf("DELTA SIM,<b>PS</b> 70-24"), starting);
    ASSERT_TRUE(waitForMessage("127.0.0.1"));  // the first pass reports the host
    ASSERT_TRUE(waitForRecord(sim, polls(2)));

    QTest::mouseClick(commtest::disconnectButton(w), Qt::LeftButton);
    EXPECT_TRUE(commtest::connectButton(w)->isEnabled());
    EXPECT_TRUE(commtest::disconnectButton(w)->isEnabled());  // stays enabled
    EXPECT_FALSE(commtest::sendButton(w)->isEnabled());
    EXPECT_FALSE(ctx.session->connected());
    EXPECT_EQ(connectionReports().size(), 1u);  // posted, not yet delivered
    ASSERT_TRUE(ctx.link->waitForThreads(std::chrono::seconds(20), [] { QCoreApplication::processEvents(); }));
    ASSERT_EQ(connectionReports().size(), 2u);
    EXPECT_FALSE(connectionReports().back());
    EXPECT_TRUE(waitForLine(sim, "output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;UOUT 0;syst:err?"));
    EXPECT_TRUE(waitForMessage("Ending..."));

    // A second Disconnect with no thread only posts and sets the buttons again.
    QTest::mouseClick(commtest::disconnectButton(w), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectionReports().size() == 3; }, 10000));
    EXPECT_FALSE(connectionReports().back());
    EXPECT_TRUE(commtest::connectButton(w)->isEnabled());
    EXPECT_FALSE(commtest::sendButton(w)->isEnabled());
    EXPECT_EQ(ctx.link->liveThreads(), 0);
}

TEST_F(CommWindowTest, RefusedConnectionMakesTheLinkAskForDisconnect) {
    commtest::hostEdit(w)->setText("127.0.0.1");
    commtest::portEdit(w)->setText(QString::number(closedPort()));
    ASSERT_TRUE(ctx.session->connectToAddressFields());  // as the front panel's menu does
    EXPECT_TRUE(ctx.session->connected());

    ASSERT_TRUE(waitForMessage("Connection error:" + QString::number(ECONNREFUSED)));
    // The link's request reaches the session, whose Disconnect the buttons follow.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !ctx.session->connected() && commtest::connectButton(w)->isEnabled(); }, 10000));
    EXPECT_FALSE(commtest::sendButton(w)->isEnabled());
    EXPECT_TRUE(commtest::disconnectButton(w)->isEnabled());
    ASSERT_TRUE(ctx.link->waitForThreads(std::chrono::seconds(20), [] { QCoreApplication::processEvents(); }));
    // The ending thread's failing sends ask again; with no thread left that is harmless.
    EXPECT_TRUE(waitForMessageMatching(QRegularExpression("^Send error: \\d+\t.+")));
    QCoreApplication::processEvents();
    const auto reports = connectionReports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(reports[0]);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_FALSE(reports[i]) << i;
    EXPECT_TRUE(commtest::connectButton(w)->isEnabled());
}

TEST_F(CommWindowTest, CommandTypedWhileDisconnectedIsSentByTheFirstPass) {
    SimProcess sim({"--pud", "PUD-answer-42"});
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_FALSE(commtest::sendButton(w)->isEnabled());
    auto* edit = commtest::commandBox(w)->lineEdit();
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, "*PUD?");
    QTest::keyClick(edit, Qt::Key_Return);  // sends although the button is disabled
    EXPECT_EQ(messages().back(), "SEND> *PUD?");
    EXPECT_EQ(mailbox(), std::make_pair(3, std::string("*PUD?")));
    EXPECT_EQ(commtest::commandBox(w)->currentText(), "*PUD?");  // the box keeps its text

    connectTo(sim);
    ASSERT_TRUE(waitForMessage("0\tPUD-answer-42"));
    ASSERT_TRUE(waitForRecord(sim, polls(1)));
    const auto lines = sim.lines();
    ASSERT_GT(lines.size(), handshakeLength + 2);
    EXPECT_EQ(lines[handshakeLength - 1], "sour:curr:max?");
    EXPECT_EQ(lines[handshakeLength], "*PUD?");  // instead of the first poll
    // Then the set-points the session sends once the limits are known, and the polls.
    EXPECT_EQ(lines[handshakeLength + 1].rfind("sour:volt ", 0), 0u) << lines[handshakeLength + 1];
    EXPECT_TRUE(isPoll(lines[handshakeLength + 2]));
    // Its answer replaced the host report of the first pass.
    EXPECT_FALSE(messages().contains("127.0.0.1"));
}

TEST_F(CommWindowTest, MeasureAutomaticOffMakesTheNextConnectionIdle) {
    SimProcess sim;
    commtest::action(w, "measautomn")->trigger();
    ASSERT_FALSE(commtest::action(w, "measautomn")->isChecked());
    connectTo(sim);
    ASSERT_TRUE(waitForMessage("127.0.0.1"));  // the first pass is over
    // The idle code queued by the menu item went first; the session's set-points
    // (the limits are known) follow, and then the thread idles.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mailbox().first == 99; }, 10000));

    // A command in between is carried out; afterwards the thread idles again.
    commtest::commandBox(w)->setEditText("syst:err?");
    QTest::mouseClick(commtest::sendButton(w), Qt::LeftButton);
    ASSERT_TRUE(waitForRecord(sim, [](auto& lines) { return lines.size() > handshakeLength; }));
    ASSERT_TRUE(waitForMessageMatching(QRegularExpression("^0\t.+")));
    EXPECT_EQ(sim.lines().back(), "syst:err?");
    EXPECT_EQ(countPolls(sim.lines()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mailbox().first == 99; }, 10000));

    commtest::action(w, "measautomn")->trigger();
    ASSERT_TRUE(waitForRecord(sim, polls(1)));
}

TEST_F(CommWindowTest, DetailedLoggingShowsEveryPoll) {
    SimProcess sim;
    connectTo(sim);
    ASSERT_TRUE(waitForRecord(sim, polls(1)));
    commtest::action(w, "logingmi")->trigger();
    ASSERT_TRUE(commtest::action(w, "logingmi")->isChecked());
    // error code, " [", the answer, "] ", then volts, amperes and the two conditions.
    const QRegularExpression detailed("^0 \\[[^\\]]*,[^\\]]*\\] -?\\d+\\.\\d\\d -?\\d+\\.\\d\\d -?\\d+ -?\\d+$");
    ASSERT_TRUE(waitForMessageMatching(detailed));
    int count = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto log = messages();
            count = static_cast<int>(
                std::count_if(log.begin(), log.end(), [&](const QString& m) { return detailed.match(m).hasMatch(); }));
            return count >= 3;
        },
        10000));

    commtest::action(w, "logingmi")->trigger();
    ASSERT_FALSE(commtest::action(w, "logingmi")->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return mailbox().first == 0; }, 10000));  // code 5 was taken
    // The pass that took code 5 did not poll; later polls are silent again.
    const auto pollsThen = countPolls(sim.lines());
    const auto logThen = messages().size();
    ASSERT_TRUE(waitForRecord(sim, polls(pollsThen + 3)));
    QCoreApplication::processEvents();
    EXPECT_EQ(messages().size(), logThen);
}

// A 10 ms timer in the window's thread serves as the probe: whenever that thread is blocked, the
// ticks stop and the gap between two of them grows.
TEST_F(CommWindowTest, WindowStaysResponsiveWhileTheSupplyIsSilent) {
    SimProcess sim({"--silent"});
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The first tick has no predecessor, so the time from the start of the timer to it is not
        // counted as a gap.
        if (ticks++ > 0) longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.restart();
    });
    timer.start(10);
    sinceTick.start();

    connectTo(sim);
    QElapsedTimer measured;
    measured.start();
    // Keeps the event loop running for 5 seconds while the client thread waits for an answer that
    // does not come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured.elapsed() >= 5000; }, 60000));
    timer.stop();
    // Shows that the connection got as far as asking for the identity; without that, the
    // measurement would say nothing about a silent supply.
    ASSERT_TRUE(waitForLine(sim, "*IDN?"));
    // Five seconds at 10 ms would ideally give about 500 ticks; requiring over 100 leaves room for
    // a loaded machine, yet makes sure that the longest gap rests on enough samples.
    EXPECT_GT(ticks, 100);
    EXPECT_LT(longestGap, 500) << "longest gap of the 10 ms timer: " << longestGap << " ms";
    std::cout << "[ measured ] longest gap " << longestGap << " ms over " << ticks << " ticks\n";
}
