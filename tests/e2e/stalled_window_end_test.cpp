// An end that never waits for the window thread: the real program runs the
// demonstration sequence against the simulated supply while its window thread
// is stuck on purpose (ZARNPSU_STALL_WINDOW_MS). A termination signal during
// the stall still hands the supply back, from the signal's own thread, once the
// window thread has left the close untouched for 2 s, and the process ends with
// the signal's status.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>

#include "e2e/program_child.h"
#include "e2e/virtual_display.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"

using psutest::RecordLine;

namespace {

const std::string farewell(psu::scpi::farewell);
constexpr int stallMs = 10000;
// 2 s for the window thread to take up the close, then the last gasp and the exit.
constexpr double endBoundMs = 3000;

double steadyMs() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Stall {
    double atMs;  // the monotonic clock, as psusim's record
    double untilMs;
};

// The stall's announcement on standard error, once it has begun.
std::optional<Stall> stallOf(const QString& errorText) {
    static const QRegularExpression re(QStringLiteral("^zarnpsu window stall at (\\d+) for (\\d+) ms$"),
                                       QRegularExpression::MultilineOption);
    const auto m = re.match(errorText);
    if (!m.hasMatch()) return std::nullopt;
    const double at = m.captured(1).toDouble();
    return Stall{at, at + m.captured(2).toDouble()};
}

// The demonstration sequence running (its first step switched the output on),
// then the window thread stuck. Returns the stall.
std::optional<Stall> runIntoAStall(e2e::ProgramChild& child, const psutest::SimProcess& sim,
                                   QProcessEnvironment env = {}) {
    env.insert(QStringLiteral("ZARNPSU_STALL_WINDOW_MS"), QString::number(stallMs));
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/s", DEMO_SEQUENCE_PATH, "/c", "/r"},
                env);
    std::optional<Stall> stall;
    (void)QTest::qWaitFor([&] { return (stall = stallOf(child.errorText())).has_value(); }, 90000);
    return stall;
}

bool outputSwitchedOn(const std::vector<RecordLine>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const RecordLine& l) {
        return l.text.rfind("sour:volt ", 0) == 0 && l.text.size() > 8 &&
               l.text.compare(l.text.size() - 8, 8, "output 1") == 0;
    });
}

// SIGTERM now, inside the stall; the end comes from the signal's thread.
void terminateAndExpectTheWatchToEndIt(e2e::ProgramChild& child, const psutest::SimProcess& sim, const Stall& stall) {
    ASSERT_TRUE(child.catchesTerm());
    const double signalledMs = steadyMs();
    // Far enough inside the stall that an end served by the window thread cannot pass for one that was not.
    ASSERT_LT(signalledMs + endBoundMs, stall.untilMs) << "the test came too late into the stall";
    ::kill(static_cast<pid_t>(child.process.processId()), SIGTERM);

    ASSERT_TRUE(child.process.waitForFinished(60000)) << "SIGTERM did not end the program";
    const double endedMs = steadyMs();
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 128 + SIGTERM);
    EXPECT_LT(endedMs - signalledMs, endBoundMs);

    const std::vector<RecordLine> lines = sim.record();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, farewell);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const RecordLine& l) { return l.text == farewell; }), 1);
    EXPECT_LT(lines.back().ms - signalledMs, endBoundMs);
    EXPECT_LT(lines.back().ms, stall.untilMs);
}

}  // namespace

TEST(StalledWindowEnd, SigtermDuringAStallEndsTheRunWithTheFarewellWithinTheBound) {
    psutest::SimProcess sim;
    e2e::ProgramChild child;
    const auto stall = runIntoAStall(child, sim);
    ASSERT_TRUE(stall) << child.errorText().toStdString();
    ASSERT_TRUE(outputSwitchedOn(sim.record())) << "no run going";
    terminateAndExpectTheWatchToEndIt(child, sim, *stall);
}

// A close from the window manager that the stuck window thread cannot serve
// changes nothing: the next signal still ends the program.
TEST(StalledWindowEnd, ASignalAfterAnUnansweredCloseStillEndsTheProgram) {
    e2e::Xvfb x;
    if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not be started";
    e2e::XClient client(x.display);
    ASSERT_TRUE(client.ok());
    psutest::SimProcess sim;
    e2e::ProgramChild child;
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.display);
    const auto stall = runIntoAStall(child, sim, env);
    ASSERT_TRUE(stall) << child.errorText().toStdString();
    const auto frontPanel = client.waitForTitle(QStringLiteral("Zarn PSU"));
    ASSERT_NE(frontPanel.first, XCB_WINDOW_NONE);
    client.askToClose(frontPanel.first);
    terminateAndExpectTheWatchToEndIt(child, sim, *stall);
}
