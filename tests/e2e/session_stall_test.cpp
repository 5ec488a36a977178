// The run does not wait for the windows: with the window thread stuck on purpose
// (ZARNPSU_STALL_WINDOW_MS) for 10 s during a run, the channel keeps switching on
// the supply's record at its times, and the measurement-log rows that fall due
// in that time are written when they are due; a link lost in that time is
// connected again and the run goes on on the new connection.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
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
const std::string resumeClear(psu::scpi::resumeClear);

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

bool isPoll(const RecordLine& l) { return l.text.rfind(pollStart, 0) == 0; }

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

struct Stall {
    double from = 0;  // the record's clock
    double until = 0;
};

// The program runs the sequence against sim ("/c /r") with its window thread stuck
// for stallMs from the first answered poll on; returns the stall once it has begun
// (both 0 when it did not come).
Stall runIntoAStall(e2e::ProgramChild& child, const psutest::SimProcess& sim, const QStringList& sequence,
                    QProcessEnvironment env) {
    e2e::writeLines(child.home.filePath(QStringLiteral("short.time")), sequence);
    env.insert(QStringLiteral("ZARNPSU_STALL_WINDOW_MS"), QString::number(stallMs));
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/s", "short.time", "/c", "/r"}, env);
    static const QRegularExpression stallLine(QStringLiteral("^zarnpsu window stall at (\\d+) for (\\d+) ms$"),
                                              QRegularExpression::MultilineOption);
    QRegularExpressionMatch m;
    if (!QTest::qWaitFor([&] { return (m = stallLine.match(child.errorText())).hasMatch(); }, 90000)) return {};
    const double from = m.captured(1).toDouble();
    return {from, from + m.captured(2).toDouble()};
}

}  // namespace

TEST(SessionStall, TheRunKeepsItsTimesWhileTheWindowThreadIsStuck) {
    // Answers take 2 ms, as a real supply's do.
    psutest::SimProcess sim({"--delay", "2"});
    e2e::ProgramChild child;
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZARNPSU_LOG_ROW_PERIOD_S"), QString::number(logPeriodS));
    // Channel 1: ON for 3 s, OFF for 1 s, over and over.
    const Stall stall = runIntoAStall(child, sim, e2e::timingSection(2, 2, 3600), env);
    const double stallFrom = stall.from;
    const double stallUntil = stall.until;
    ASSERT_GT(stallUntil, stallFrom) << child.errorText().toStdString();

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

// The connection is the session's too: a supply that resets every connection 4 s
// after it opened loses the link during the stall, and the session connects again
// (the resume's "*CLS", the run's step with the output on, polls with the
// channel's lines) while the window thread is still stuck.
TEST(SessionStall, ALostLinkIsConnectedAgainWhileTheWindowThreadIsStuck) {
    psutest::SimProcess sim({"--reset-every-ms", "4000", "--delay", "2"});
    e2e::ProgramChild child;
    e2e::reconnectOn(child);
    QStringList sequence = e2e::timingSection(2, 2, 3600);
    sequence << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=3600")
             << QStringLiteral("Volt1=5000") << QStringLiteral("Ampe1=1000");
    const Stall stall = runIntoAStall(child, sim, sequence, {});
    const double stallFrom = stall.from;
    const double stallUntil = stall.until;
    ASSERT_GT(stallUntil, stallFrom) << child.errorText().toStdString();
    // The record up to the end of the stall, read once the stall is over.
    ASSERT_TRUE(sim.waitForRecord([&](const auto& rec) { return !rec.empty() && rec.back().ms > stallUntil; },
                                  std::chrono::seconds(60)));
    std::vector<RecordLine> inStall;
    for (const RecordLine& l : sim.record())
        if (l.ms > stallFrom && l.ms < stallUntil) inStall.push_back(l);
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(30000));

    // A connection greeted inside the stall (a resume: the run was going), its
    // step sent with the output on before its first poll, then polls that carry
    // channel 1 as the run has it, all before the window thread moved again.
    const auto greeting =
        std::find_if(inStall.begin(), inStall.end(), [](const RecordLine& l) { return l.text == resumeClear; });
    ASSERT_NE(greeting, inStall.end()) << "no connection was made while the window thread was stuck";
    const auto step = std::find_if(greeting, inStall.end(), [](const RecordLine& l) {
        return l.text == "sour:volt 5.00;sour:curr 1.00;output 1";
    });
    ASSERT_NE(step, inStall.end()) << "the run's set-points did not go to the new connection";
    const auto firstPoll = std::find_if(greeting, inStall.end(), isPoll);
    EXPECT_LT(step - inStall.begin(), firstPoll - inStall.begin());
    EXPECT_GE(std::count_if(firstPoll, inStall.end(), isPoll), 3) << "the new connection was not polled";
    // The channel's cycle goes on: its line is on in some of the new connection's polls.
    EXPECT_TRUE(std::any_of(firstPoll, inStall.end(), [](const RecordLine& l) { return uoutOf(l) == 1; }));
}
