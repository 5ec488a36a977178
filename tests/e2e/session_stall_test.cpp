// The run does not wait for the windows: with the window thread stuck on purpose
// (ZARNPSU_STALL_WINDOW_MS) for 10 s during a run, the channel keeps switching on
// the supply's record at its times, and the measurement-log rows that fall due
// in that time are written when they are due.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <vector>

#include "e2e/program_child.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"

using psutest::RecordLine;

namespace {

constexpr int stallMs = 10000;
constexpr int logPeriodS = 4;

double steadyMs() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

const std::string pollStart(psu::scpi::pollQueries);

// The UOUT value at the end of a poll line; -1 for any other line.
int uoutOf(const RecordLine& l) {
    if (l.text.rfind(pollStart, 0) != 0) return -1;
    const auto at = l.text.rfind("UOUT ");
    return at == std::string::npos ? -1 : std::stoi(l.text.substr(at + 5));
}

// When channel 1 changed between polls received from fromMs to toMs.
std::vector<double> switchTimes(const std::vector<RecordLine>& lines, double fromMs, double toMs) {
    std::vector<double> out;
    int last = -1;
    for (const RecordLine& l : lines) {
        const int v = uoutOf(l);
        if (v < 0) continue;
        if (last >= 0 && v != last && l.ms >= fromMs && l.ms <= toMs) out.push_back(l.ms);
        last = v;
    }
    return out;
}

int dataRows(const QString& dataFolder) {
    int rows = 0;
    for (const QFileInfo& f : QDir(dataFolder + QStringLiteral("Data")).entryInfoList({QStringLiteral("*.txt")})) {
        if (f.fileName().contains(QStringLiteral(".events"))) continue;
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith(';')) ++rows;
    }
    return rows;
}

}  // namespace

TEST(SessionStall, TheRunKeepsItsTimesWhileTheWindowThreadIsStuck) {
    // Answers take 2 ms, as a real supply's do.
    psutest::SimProcess sim({"--delay", "2"});
    e2e::ProgramChild child;
    // Channel 1: ON for 3 s, OFF for 1 s, over and over.
    e2e::writeLines(child.home.filePath(QStringLiteral("short.time")), e2e::timingSection(2, 2, 3600));
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZARNPSU_STALL_WINDOW_MS"), QString::number(stallMs));
    env.insert(QStringLiteral("ZARNPSU_LOG_ROW_PERIOD_S"), QString::number(logPeriodS));
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/s", "short.time", "/c", "/r"}, env);

    static const QRegularExpression stallLine(QStringLiteral("^zarnpsu window stall at (\\d+) for (\\d+) ms$"),
                                              QRegularExpression::MultilineOption);
    QRegularExpressionMatch m;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (m = stallLine.match(child.errorText())).hasMatch(); }, 90000))
        << child.errorText().toStdString();
    const double stallFrom = m.captured(1).toDouble();
    const double stallUntil = stallFrom + stallMs;

    // Watch the log file from here, each new row with the time it appeared.
    std::vector<double> rowSeenAt;
    int rows = dataRows(child.dataFolder());
    while (steadyMs() < stallUntil - 200) {
        QTest::qWait(20);
        const int now = dataRows(child.dataFolder());
        for (; rows < now; ++rows) rowSeenAt.push_back(steadyMs());
    }
    const std::vector<double> switches = switchTimes(sim.record(), stallFrom + 200, stallUntil - 200);
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(30000));

    // About 9.6 s of stall hold two or three ON/OFF edges of each kind; their spacing
    // is the sequence's 3 s and 1 s, to a pass and the poll after it.
    ASSERT_GE(switches.size(), 4u) << "the channel stood still while the window thread was stuck";
    for (std::size_t i = 1; i < switches.size(); ++i) {
        const double gap = switches[i] - switches[i - 1];
        SCOPED_TRACE(testing::Message() << "edge " << i << " after " << gap << " ms");
        EXPECT_TRUE(std::abs(gap - 3000) <= 100 || std::abs(gap - 1000) <= 100);
    }
    // Rows every 4 run seconds: two or more in the stall, 4 s apart as the run counts.
    ASSERT_GE(rowSeenAt.size(), 2u) << "no log row was written while the window thread was stuck";
    for (std::size_t i = 1; i < rowSeenAt.size(); ++i)
        EXPECT_NEAR(rowSeenAt[i] - rowSeenAt[i - 1], logPeriodS * 1000.0, 300.0);
}
