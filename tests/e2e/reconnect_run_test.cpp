// Reconnecting from the outside: the real zarnpsu with "Reconnect=1" in its
// configuration, running a sequence against a simulated supply that stalls or
// resets its connections.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "e2e/program_child.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"

using psutest::RecordLine;

namespace {

const std::string farewell(psu::scpi::farewell);
const std::string reset(psu::scpi::reset);
const std::string resumeClear(psu::scpi::resumeClear);

bool isPoll(const RecordLine& l) { return l.text.rfind(std::string(psu::scpi::pollQueries), 0) == 0; }
bool isSetpoint(const RecordLine& l) { return l.text.rfind("sour:volt ", 0) == 0; }
int uoutOf(const RecordLine& l) {
    const auto at = l.text.rfind("UOUT ");
    return at == std::string::npos ? -1 : std::stoi(l.text.substr(at + 5));
}

// One connection of the record: from its greeting up to the next ("*rst" for a
// fresh one, "*CLS" for one that resumes a run).
std::vector<std::vector<RecordLine>> connections(const std::vector<RecordLine>& lines) {
    std::vector<std::vector<RecordLine>> out;
    for (const RecordLine& l : lines) {
        if (l.text == reset || l.text == resumeClear) out.emplace_back();
        if (!out.empty()) out.back().push_back(l);
    }
    return out;
}

QStringList eventLines(const e2e::ProgramChild& child) {
    const QDir data(child.dataFolder() + QStringLiteral("Data"));
    const QStringList files = data.entryList({QStringLiteral("*.events.txt")}, QDir::Files);
    if (files.size() != 1) return {};
    QFile file(data.filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QStringList startArgs(const psutest::SimProcess& sim, const QString& sequence) {
    return {"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/s", sequence, "/c", "/r"};
}

}  // namespace

// A supply that stops answering for 6 s: lost after 5 s, the connection ended with
// the farewell, a new one made, the run goes on.
TEST(EndToEndReconnect, AStalledSupplyIsLeftAndConnectedAgain) {
    psutest::SimProcess sim({"--stall-after-ms", "4000", "--stall-ms", "6000"});
    e2e::ProgramChild child;
    e2e::reconnectOn(child);
    const QString sequence = child.home.filePath(QStringLiteral("stall.time"));
    QStringList lines = e2e::timingSection(3600, 0, 7200);
    lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=3600") << QStringLiteral("Volt1=5000")
          << QStringLiteral("Ampe1=1000");
    e2e::writeLines(sequence, lines);
    child.start(startArgs(sim, sequence));
    ASSERT_TRUE(child.process.waitForStarted(10000));

    ASSERT_TRUE(sim.waitForRecord(
        [](const auto& rec) {
            const auto conns = connections(rec);
            return conns.size() >= 2 && std::count_if(conns[1].begin(), conns[1].end(), isPoll) >= 3;
        },
        std::chrono::seconds(60)))
        << child.errorText().toStdString();
    const auto conns = connections(sim.record());
    // The first connection ended with the farewell, 5 s or more after its stall began.
    // The stall counts from the accept, the record from the first line, which a
    // slow (instrumented, loaded) build may send a few hundred ms later.
    const auto& first = conns[0];
    EXPECT_EQ(first.back().text, farewell);
    EXPECT_GE(first.back().ms - first.front().ms, 4000.0 + 5000.0 - 500.0);
    // The second resumes the run: no reset; set-points of the step with the output on
    // before its first poll.
    const auto& second = conns[1];
    EXPECT_EQ(second.front().text, resumeClear);
    const auto poll = std::find_if(second.begin(), second.end(), isPoll);
    const auto setpoint = std::find_if(second.begin(), second.end(), isSetpoint);
    ASSERT_LT(setpoint - second.begin(), poll - second.begin());
    EXPECT_EQ(setpoint->text, "sour:volt 5.00;sour:curr 1.00;output 1");
    EXPECT_EQ(uoutOf(*poll), 1);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return eventLines(child).filter(QStringLiteral("Sequence resumed at")).size() == 1; }, 20000));
    const QStringList events = eventLines(child);
    ASSERT_GE(events.size(), 3);
    EXPECT_TRUE(events[0].endsWith(QStringLiteral(" Link lost: no answer for 5 s"))) << events.join('\n').toStdString();
    EXPECT_TRUE(events.filter(QStringLiteral(" Link restored after ")).size() == 1) << events.join('\n').toStdString();

    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    EXPECT_EQ(child.process.exitCode(), 0);
    EXPECT_EQ(sim.record().back().text, farewell);
}

// Three minutes with a reset every 20 s: every resume right, channel lifetimes and
// curve steps end at their run seconds, no growth, the farewell at the end.
TEST(EndToEndReconnect, SoakWithAResetEveryTwentySeconds) {
    // A real supply's 2 ms answers: passes of over 1 ms, so the channels are
    // evaluated every 100 ms or so (see the first end-to-end test).
    psutest::SimProcess sim({"--reset-every-ms", "20000", "--delay", "2"});
    e2e::ProgramChild child;
    e2e::reconnectOn(child);
    const QString sequence = child.home.filePath(QStringLiteral("soak.time"));
    // Channel 1 always on for the whole run, channel 2 always on for 90 s of run time.
    QStringList lines{QStringLiteral("[Timing]")};
    for (int i = 1; i <= 6; ++i)
        lines << QStringLiteral("On%1=3600").arg(i) << QStringLiteral("Off%1=0").arg(i)
              << QStringLiteral("Blink%1=-1").arg(i) << QStringLiteral("Runtime%1=%2").arg(i).arg(i == 2 ? 90 : 7200)
              << QStringLiteral("Active%1=%2").arg(i).arg(i <= 2 ? 1 : 0);
    lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=60") << QStringLiteral("Volt1=5000")
          << QStringLiteral("Ampe1=1000") << QStringLiteral("Duration2=60") << QStringLiteral("Volt2=8000")
          << QStringLiteral("Ampe2=2000") << QStringLiteral("Duration3=3600") << QStringLiteral("Volt3=3000")
          << QStringLiteral("Ampe3=1000");
    e2e::writeLines(sequence, lines);
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZARNPSU_REPORT_GAPS"), QStringLiteral("1"));
    child.start(startArgs(sim, sequence), env);
    ASSERT_TRUE(child.process.waitForStarted(10000));

    int threadsEarly = 0;
    const auto threads = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(child.process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
        return 0;
    };
    ASSERT_TRUE(
        sim.waitForRecord([](const auto& rec) { return connections(rec).size() >= 2; }, std::chrono::seconds(60)));
    threadsEarly = threads();
    // Ten connections, the last one polling.
    ASSERT_TRUE(sim.waitForRecord(
        [](const auto& rec) {
            const auto conns = connections(rec);
            return conns.size() >= 10 && std::any_of(conns[9].begin(), conns[9].end(), isPoll);
        },
        std::chrono::seconds(240)))
        << child.errorText().toStdString();
    const int threadsLate = threads();
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    EXPECT_EQ(child.process.exitCode(), 0);

    const auto rec = sim.record();
    EXPECT_EQ(rec.back().text, farewell);
    const auto conns = connections(rec);
    // Every connection after the first: the handshake, the current step with the
    // output on before the first poll, and the two channels in the polls.
    std::vector<std::string> steps;
    for (std::size_t c = 0; c < conns.size(); ++c) {
        SCOPED_TRACE(c);
        const auto& conn = conns[c];
        // The first connection starts the run afresh; every later one resumes it
        // without a reset, reading back what the supply held first.
        ASSERT_GE(conn.size(), 13u);
        EXPECT_EQ(conn[0].text, c == 0 ? reset : resumeClear);
        EXPECT_EQ(conn[c == 0 ? 10 : 11].text, std::string(psu::scpi::currMaxQuery));
        const auto poll = std::find_if(conn.begin(), conn.end(), isPoll);
        ASSERT_NE(poll, conn.end());
        if (c > 0) {
            const auto setpoint = std::find_if(conn.begin(), conn.end(), isSetpoint);
            ASSERT_LT(setpoint - conn.begin(), poll - conn.begin());
            EXPECT_NE(setpoint->text.find(";output 1"), std::string::npos) << setpoint->text;
            EXPECT_EQ(setpoint->text, steps.back()) << "a resume sends the step that was current";
            EXPECT_EQ(uoutOf(*poll) & 1, 1) << poll->text;
        }
        for (const auto& l : conn) {
            if (isSetpoint(l) && l.text.find(";output 1") != std::string::npos &&
                (steps.empty() || steps.back() != l.text))
                steps.push_back(l.text);
        }
    }
    // The steps in order, none back again: a resume never restarts the curve.
    const std::vector<std::string> expectedSteps{"sour:volt 5.00;sour:curr 1.00;output 1",
                                                 "sour:volt 8.00;sour:curr 2.00;output 1",
                                                 "sour:volt 3.00;sour:curr 1.00;output 1"};
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 3), expectedSteps);
    EXPECT_EQ(steps.size(), 3u);

    // Channel 2's 90 s: polls with its line on cover about 90 s of connected time,
    // and once off it never comes back.
    double on2 = 0;
    bool ended2 = false;
    for (const auto& conn : conns) {
        const RecordLine* prev = nullptr;
        for (const auto& l : conn) {
            if (!isPoll(l)) continue;
            const bool on = (uoutOf(l) & 2) != 0;
            if (ended2) {
                EXPECT_FALSE(on) << "channel 2 came back: " << l.text;
            }
            if (prev && on && (uoutOf(*prev) & 2)) on2 += l.ms - prev->ms;
            if (prev && (uoutOf(*prev) & 2) && !on) ended2 = true;
            prev = &l;
        }
    }
    EXPECT_TRUE(ended2);
    EXPECT_GT(on2, 80000.0);
    // The lifetime counts run seconds; in the supply's clock each connection can
    // add up to a second at its ends (the resumed step's line goes out before the
    // next run second is evaluated; a busy window thread evaluates late).
    EXPECT_LT(on2, 90000.0 + 1000.0 * static_cast<double>(conns.size()) + 2000.0) << conns.size() << " connections";

    // No growth: threads as before, memory within bounds.
    EXPECT_LE(threadsLate, threadsEarly + 1);
    const auto gaps =
        QRegularExpression(QStringLiteral("RSS (\\d+) kB at start, peak (\\d+) kB")).match(child.errorText());
    ASSERT_TRUE(gaps.hasMatch()) << child.errorText().toStdString();
    EXPECT_LT(gaps.captured(2).toLong() - gaps.captured(1).toLong(), 60 * 1024);
    EXPECT_GE(eventLines(child).filter(QStringLiteral("Sequence resumed at")).size(), 8);
}
