#pragma once
// The real program against the simulated supply, for the tests of how it ends
// and how it copes with too much input.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>

#include "e2e/program_child.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"

namespace reliability {

inline const std::string farewell(psu::scpi::farewell);

inline int pollCount(const std::vector<psutest::RecordLine>& lines) {
    const std::string start(psu::scpi::pollQueries);
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text.rfind(start, 0) == 0; }));
}

// The program, started against the sim with "/c", polling.
inline void startPolling(e2e::ProgramChild& child, const psutest::SimProcess& sim, int polls,
                         const QProcessEnvironment& env = {}) {
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c"}, env);
    ASSERT_TRUE(child.process.waitForStarted(10000));
    ASSERT_TRUE(
        sim.waitForRecord([&](const auto& lines) { return pollCount(lines) >= polls; }, std::chrono::seconds(60)))
        << child.errorText().toStdString();
}

// Sends sig once the program has its handler for it (a signal sent before would
// find the default action).
inline void signalWhenHandled(e2e::ProgramChild& child, int sig) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return child.catches(sig); }, 20000)) << "no handler for " << sig;
    ::kill(static_cast<pid_t>(child.process.processId()), sig);
}

// The record ends with exactly one farewell: the supply was handed back last.
inline void expectFarewellLast(const psutest::SimProcess& sim) {
    const auto lines = sim.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), farewell);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), farewell), 1);
}

// What ZARNPSU_REPORT_GAPS=1 printed at the end.
struct GapReport {
    bool found = false;
    qint64 longestMs = 0;
    int ticks = 0;
    long startKb = 0;
    long peakKb = 0;
};

inline GapReport gapReport(const QString& errorText) {
    static const QRegularExpression re(
        QStringLiteral("^zarnpsu gaps: longest (\\d+) ms over (\\d+) ticks, RSS (\\d+) kB at start, peak (\\d+) kB$"),
        QRegularExpression::MultilineOption);
    const auto m = re.match(errorText);
    if (!m.hasMatch()) return {};
    return {true, m.captured(1).toLongLong(), m.captured(2).toInt(), m.captured(3).toLong(), m.captured(4).toLong()};
}

inline QProcessEnvironment gapReportEnv() {
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZARNPSU_REPORT_GAPS"), QStringLiteral("1"));
    return env;
}

}  // namespace reliability
