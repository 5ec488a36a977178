// Reconnecting with both windows in this process: a simulated supply that goes
// away and comes back on the same port, a running sequence that resumes where it
// stopped, the panel's lost-link display, the events file and the log row at the
// next multiple of 360 run seconds.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "e2e/program_child.h"
#include "gui/comm/comm_window.h"
#include "comm_controls.h"
#include "session/connection_texts.h"
#include "gui/widgets/error_report.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/widgets/panel_widgets.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"
#include "util/duration.h"
#include "front_panel_fixture.h"
#include "link/supply_client_thread.h"
#include "panel_controls.h"
#include "reconnect_fixture.h"

using frontptest::control;
using frontptest::FrontpTest;
using psutest::RecordLine;
using psutest::SimProcess;
using reconnecttest::isPoll;
using reconnecttest::ReconnectTest;

TEST_F(ReconnectTest, ARunningSequenceResumesWhereItStoppedAfterTheSupplyComesBack) {
    // Channel 1 always on; step 1 until run second 356, then step 2.
    const QString sequence = dataHome.filePath(QStringLiteral("resume.time"));
    QStringList lines = e2e::timingSection(3600, 0, 7200);
    lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=356") << QStringLiteral("Volt1=5000")
          << QStringLiteral("Ampe1=1000") << QStringLiteral("Duration2=3600") << QStringLiteral("Volt2=8000")
          << QStringLiteral("Ampe2=2000");
    e2e::writeLines(sequence, lines);
    ctx.session->readSequence(sequence);
    comm->setReconnect(true);
    // The run is close to its first log row: the counter starts at 351 s.
    ctx.link->threadSide.runSeconds = 351;
    connectAndWaitForLimits();
    frontptest::action(frontPanel, "statstopmenu")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.link->snapshot().runSeconds >= 352; }, 20000));

    const int32_t beforeKill = ctx.link->snapshot().runSeconds;
    sim->stop();
    ASSERT_TRUE(logHas(QStringLiteral("Link lost: ")));
    // However long the loss took to be noticed, the run time stops with it.
    const int32_t atLoss = ctx.link->snapshot().runSeconds;
    EXPECT_GE(atLoss, beforeKill);
    // The panel shows it: the lost text with the time since, stale readouts, unknown output.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontptest::linkShownLost(frontPanel); }, 5000));
    EXPECT_TRUE(lostLabel()->isVisible());
    EXPECT_TRUE(lostLabel()->text().startsWith(QStringLiteral("Link lost"))) << lostLabel()->text().toStdString();
    EXPECT_TRUE(
        control<QLabel>(frontPanel, QStringLiteral("statv"))->styleSheet().contains(QStringLiteral("150, 150, 150")));
    EXPECT_EQ(frontptest::outputIndicator(frontPanel)->caption(), QStringLiteral("Output ?"));
    // Still "connected" for the user: Disconnect ends the tries.
    EXPECT_EQ(frontPanel->connectTag(), psu::FrontPanelWindow::connectedTag);
    ASSERT_TRUE(logHas(QStringLiteral("Next reconnect attempt in 1 s")));

    // A few seconds down: the run time must not count them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(QStringLiteral("Reconnect attempt ")) >= 2; }, 20000));
    // The pass that found the loss may have counted its second without handing it over.
    EXPECT_LE(ctx.link->threadSide.runSeconds.load(), atLoss + 1);
    restartSim();
    ASSERT_TRUE(logHas(QStringLiteral("Link restored after "), 40000)) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Reconnect attempt 1 to 127.0.0.1:") + QString::fromStdString(port)));
    EXPECT_TRUE(log().contains(QStringLiteral("Reconnect attempt 1 failed: connection error ")));
    // Resumed at the second where it stopped, not from 0 and not counting the time down.
    bool resumedRight = false;
    for (int32_t r = atLoss; r <= atLoss + 1; ++r)
        resumedRight |= log().contains(QStringLiteral("; sequence resumed at ") +
                                       QString::fromStdString(psu::formatDurationLong(r)));
    EXPECT_TRUE(resumedRight) << "lost at " << atLoss << "\n" << log().toStdString();

    // The new connection: the handshake of a resume (no reset), then step 1's
    // set-points with the output on, and polls with channel 1 on.
    ASSERT_TRUE(pollsAtLeast(3));
    const auto rec = sim->record();
    EXPECT_EQ(rec.at(0).text, std::string(psu::scpi::resumeClear));
    EXPECT_EQ(rec.at(2).text, std::string(psu::scpi::readBack));
    EXPECT_EQ(rec.at(11).text, std::string(psu::scpi::currMaxQuery));
    EXPECT_TRUE(std::none_of(rec.begin(), rec.end(), [](auto& l) { return l.text == psu::scpi::reset; }));
    const auto firstPoll = std::find_if(rec.begin(), rec.end(), isPoll);
    const auto setpoint =
        std::find_if(rec.begin(), rec.end(), [](auto& l) { return l.text.rfind("sour:volt ", 0) == 0; });
    ASSERT_NE(setpoint, rec.end());
    EXPECT_LT(setpoint - rec.begin(), firstPoll - rec.begin());
    EXPECT_EQ(setpoint->text, "sour:volt 5.00;sour:curr 1.00;output 1");
    for (auto it = firstPoll; it != rec.end(); ++it) {
        if (!isPoll(*it)) continue;
        EXPECT_TRUE(it->text.size() > 6 && it->text.substr(it->text.size() - 6) == "UOUT 1") << it->text;
    }

    // Back to normal with the first answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frontptest::linkShownLost(frontPanel); }, 5000));
    EXPECT_FALSE(lostLabel()->isVisible());
    EXPECT_TRUE(
        control<QLabel>(frontPanel, QStringLiteral("statv"))->styleSheet().contains(QStringLiteral("128, 0, 255")));
    EXPECT_EQ(frontptest::outputIndicator(frontPanel)->caption(), QStringLiteral("Output"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return commtest::control<QLabel>(comm, QStringLiteral("healthlab"))
                ->text()
                .contains(QStringLiteral("Reconnects 1"));
        },
        5000));

    // Step 2 at 356, and one log row at 360.
    ASSERT_TRUE(recordHas(
        [](const auto& rec) {
            return std::any_of(rec.begin(), rec.end(),
                               [](auto& l) { return l.text == "sour:volt 8.00;sour:curr 2.00;output 1"; });
        },
        30000))
        << ctx.link->snapshot().runSeconds << "\n"
        << log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.link->snapshot().runSeconds >= 361; }, 30000));
    const QDir data(ctx.dataFolder + QStringLiteral("Data"));
    const QStringList logs = data.entryList({QStringLiteral("*.txt")}, QDir::Files);
    QString logFile, eventsFile;
    for (const QString& f : logs) (f.endsWith(QStringLiteral(".events.txt")) ? eventsFile : logFile) = data.filePath(f);
    ASSERT_FALSE(logFile.isEmpty()) << logs.join(' ').toStdString();
    ASSERT_FALSE(eventsFile.isEmpty()) << logs.join(' ').toStdString();
    EXPECT_EQ(ctx.session->runState().lastLoggedSecond, 360u);
    QFile logText(logFile);
    ASSERT_TRUE(logText.open(QIODevice::ReadOnly));
    EXPECT_EQ(logText.readAll().count("\r\n"), 7);  // six header lines, one row
    EXPECT_EQ(QFileInfo(eventsFile).completeBaseName() + QStringLiteral(".txt"),
              QFileInfo(logFile).fileName().replace(QStringLiteral(".txt"), QStringLiteral(".events.txt")));
    QFile events(eventsFile);
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const QStringList eventLines =
        QString::fromLatin1(events.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList kinds{QStringLiteral("Link lost: "), QStringLiteral("Reconnect attempt 1 failed: "),
                            QStringLiteral("Before resuming, the supply held 0.00 V, 0.00 A, output off"),
                            QStringLiteral("Link restored after "), QStringLiteral("Sequence resumed at ")};
    int next = 0;
    for (const QString& line : eventLines) {
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ")).match(line).hasMatch())
            << line.toStdString();
        if (next < kinds.size() && line.mid(20).startsWith(kinds[next])) ++next;
    }
    EXPECT_EQ(next, kinds.size()) << eventLines.join('\n').toStdString();
    // The same events are marks on the history's time axis, in the same order.
    int marked = 0;
    for (const psu::HistoryEvent& e : ctx.session->history().events())
        if (marked < kinds.size() && e.text.startsWith(kinds[marked])) ++marked;
    EXPECT_EQ(marked, kinds.size());
    EXPECT_TRUE(errors.empty());
}

// The user's Disconnect while a try is waiting ends the tries; reconnecting off
// never tries at all, but shows the lost link.
TEST_F(ReconnectTest, NoTryAfterTheUsersDisconnectOrWithReconnectOff) {
    for (const bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect);
        comm->setReconnect(reconnect);
        commtest::logView(comm)->clear();
        connectAndWaitForLimits();
        ASSERT_TRUE(pollsAtLeast(2)) << log().toStdString();
        sim->stop();
        ASSERT_TRUE(logHas(QStringLiteral("Link lost: ")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frontptest::linkShownLost(frontPanel); }, 5000));
        if (reconnect) {
            ASSERT_TRUE(logHas(QStringLiteral("Next reconnect attempt in 1 s")));
            frontPanel->toggleConnection();  // the user's Disconnect
            EXPECT_EQ(ctx.session->reconnectPolicy().state(), psu::ReconnectPolicy::State::stopped);
        }
        // Without reconnecting the failed sends disconnect, as they always did.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return frontPanel->connectTag() == psu::FrontPanelWindow::disconnectedTag; }, 10000));
        EXPECT_EQ(ctx.session->reconnectPolicy().nextAttemptAt(), std::nullopt);
        restartSim();
        // Past the time a first try would have come: nobody connects.
        QTest::qWait(2500);
        EXPECT_TRUE(sim->record().empty());
        EXPECT_FALSE(log().contains(QStringLiteral("Reconnect attempt")));
        // Still shown as lost: no poll has been answered since.
        EXPECT_TRUE(frontptest::linkShownLost(frontPanel));
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
    }
}

// A lost link looks the same whether the program reconnects or not: the last
// answered values greyed, "Output ?", the red bar with the time since, and while
// reconnecting the wait for the next try there too.
TEST_F(ReconnectTest, ALostLinkLooksTheSameWithAndWithoutReconnecting) {
    struct Case {
        const char* name;
        bool reconnect;
        bool stall;  // the supply goes silent instead of away
    } cases[] = {
        {"gone, no reconnect", false, false},
        {"gone, reconnecting", true, false},
        {"silent, no reconnect", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stall) {
            sim = std::make_unique<SimProcess>(std::vector<std::string>{"--stall-after-ms", "3000"});
            port = sim->portText();
            commtest::portEdit(comm)->setText(QString::fromStdString(port));
        }
        comm->setReconnect(c.reconnect);
        commtest::logView(comm)->clear();
        connectAndWaitForLimits();
        // The output on by hand.
        control<QCheckBox>(frontPanel, QStringLiteral("enablemanual"))->setChecked(true);
        control<QPushButton>(frontPanel, QStringLiteral("output"))->setChecked(true);
        auto* statv = control<QLabel>(frontPanel, QStringLiteral("statv"));
        auto* stata = control<QLabel>(frontPanel, QStringLiteral("stata"));
        // The supply's answer to the panel's 6 V / 5 A on its 10 Ohm load.
        ASSERT_TRUE(QTest::qWaitFor([&] { return statv->text() == QStringLiteral("6.0000V"); }, 20000))
            << statv->text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stata->text() == QStringLiteral("0.6000A"); }, 20000))
            << stata->text().toStdString();

        if (!c.stall) sim->stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frontptest::linkShownLost(frontPanel); }, 20000));
        if (c.reconnect) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return lostLabel()->text().contains(QStringLiteral("Reconnecting")); }, 5000));
            EXPECT_TRUE(
                QRegularExpression(
                    QStringLiteral("^Link lost for \\S+  -  Reconnecting: (next try in \\d+ s|try \\d+ under way)$"))
                    .match(lostLabel()->text())
                    .hasMatch())
                << lostLabel()->text().toStdString();
        } else if (!c.stall) {
            // The failed sends disconnect, as they always did; the look stays.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return frontPanel->connectTag() == psu::FrontPanelWindow::disconnectedTag; }, 10000));
        }
        EXPECT_EQ(statv->text(), QStringLiteral("6.0000V"));
        EXPECT_EQ(stata->text(), QStringLiteral("0.6000A"));
        EXPECT_TRUE(statv->styleSheet().contains(QStringLiteral("150, 150, 150")));
        EXPECT_EQ(frontptest::outputIndicator(frontPanel)->caption(), QStringLiteral("Output ?"));
        EXPECT_TRUE(lostLabel()->isVisible());
        EXPECT_TRUE(lostLabel()->text().startsWith(QStringLiteral("Link lost for ")))
            << lostLabel()->text().toStdString();
        if (!c.reconnect) {
            EXPECT_FALSE(lostLabel()->text().contains(QStringLiteral("Reconnecting")));
        }

        if (frontPanel->connectTag() == psu::FrontPanelWindow::connectedTag) frontPanel->toggleConnection();
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
        if (!c.stall) restartSim();
        // The next case starts from a working link.
        connectAndWaitForLimits();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frontptest::linkShownLost(frontPanel); }, 20000));
        frontPanel->toggleConnection();
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
    }
    EXPECT_TRUE(errors.empty());
}

TEST(ReconnectCountdown, TheBarSaysWhenTheNextTryComes) {
    psu::ReconnectPolicy policy;
    EXPECT_EQ(psu::reconnectingText(policy, 0), QString());
    policy.linkLost(10000);  // first try after 1 s
    EXPECT_EQ(psu::reconnectingText(policy, 10000), QStringLiteral("Reconnecting: next try in 1 s"));
    EXPECT_EQ(psu::reconnectingText(policy, 10999), QStringLiteral("Reconnecting: next try in 1 s"));
    EXPECT_EQ(psu::reconnectingText(policy, 11500),
              QStringLiteral("Reconnecting: next try in 1 s"));  // due, not yet begun
    policy.attemptStarted();
    EXPECT_EQ(psu::reconnectingText(policy, 11000), QStringLiteral("Reconnecting: try 1 under way"));
    policy.attemptFailed(16000);  // the next after 2 s
    EXPECT_EQ(psu::reconnectingText(policy, 16000), QStringLiteral("Reconnecting: next try in 2 s"));
    EXPECT_EQ(psu::reconnectingText(policy, 16001), QStringLiteral("Reconnecting: next try in 2 s"));
    EXPECT_EQ(psu::reconnectingText(policy, 17001), QStringLiteral("Reconnecting: next try in 1 s"));
    policy.stop();
    EXPECT_EQ(psu::reconnectingText(policy, 17001), QString());

    EXPECT_EQ(psu::linkLostText(12500, {}),
              QStringLiteral("Link lost for ") + QString::fromStdString(psu::formatDurationShort(12)));
    EXPECT_EQ(psu::linkLostText(3000, QStringLiteral("Reconnecting: next try in 4 s")),
              QStringLiteral("Link lost for ") + QString::fromStdString(psu::formatDurationShort(3)) +
                  QStringLiteral("  -  Reconnecting: next try in 4 s"));
}

// What the link hands over after a loss, or in a poll that went unanswered before
// the loss was recognised, is its fallback (-32000, shown as 0): the stale look
// keeps the last answered reading instead.
TEST_F(FrontpTest, ALostLinkKeepsTheLastAnsweredReadingOnShow) {
    auto& health = ctx.link->health;
    const auto answered = [&](double volt, double curr) {
        health.pollAnswered(0, 1000, psu::tickCount());
        measurement(volt, curr);
    };
    auto* statv = frontptest::control<QLabel>(w, QStringLiteral("statv"));
    auto* statp = frontptest::control<QLabel>(w, QStringLiteral("statp"));
    answered(6.0, 0.6);
    ASSERT_EQ(statv->text(), QStringLiteral("6.0000V"));

    // An unanswered poll while the link still counts as up shows its fallback...
    measurement(psu::measDefault, psu::measDefault);
    EXPECT_EQ(statv->text(), QStringLiteral("0.0000V"));
    // ...until the loss is recognised: then the last answer, greyed.
    health.markLost(psu::tickCount(), "no answer for 5 s");
    frontptest::tick(w);
    EXPECT_EQ(statv->text(), QStringLiteral("6.0000V"));
    EXPECT_EQ(statp->text(), QStringLiteral("3.6000W"));
    EXPECT_TRUE(statv->styleSheet().contains(QStringLiteral("150, 150, 150")));
    // Reports while it is lost change nothing on show.
    measurement(psu::measDefault, psu::measDefault);
    EXPECT_EQ(statv->text(), QStringLiteral("6.0000V"));
    // The first answer brings the live look and values back.
    answered(7.0, 0.7);
    frontptest::tick(w);
    EXPECT_EQ(statv->text(), QStringLiteral("7.0000V"));
    EXPECT_TRUE(statv->styleSheet().contains(QStringLiteral("128, 0, 255")));
}
