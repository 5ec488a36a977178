// The whole program from the outside: the real zarnpsu binary, offscreen,
// against the simulated supply, started with the options of an unattended run.

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <chrono>
#include <set>

#include "e2e/program_child.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"

using psutest::RecordLine;

namespace {

const std::string farewell(psu::scpi::farewell);
const std::string pollStart(psu::scpi::pollQueries);

bool isPoll(const RecordLine& l) { return l.text.rfind(pollStart, 0) == 0; }
bool isSetpoint(const RecordLine& l) { return l.text.rfind("sour:volt ", 0) == 0; }

// The UOUT value at the end of a poll line; -1 for a poll that switches the output instead.
int uoutOf(const RecordLine& l) {
    const auto at = l.text.rfind("UOUT ");
    return at == std::string::npos ? -1 : std::stoi(l.text.substr(at + 5));
}

struct Run {
    int value;
    double startMs;
    double endMs;  // start of the next run
};

// The polls from index `from` on, as runs of equal UOUT values; the last run is open.
std::vector<Run> uoutRuns(const std::vector<RecordLine>& lines, std::size_t from) {
    std::vector<Run> runs;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (!isPoll(lines[i])) continue;
        const int v = uoutOf(lines[i]);
        if (!runs.empty() && runs.back().value == v) continue;
        if (!runs.empty()) runs.back().endMs = lines[i].ms;
        runs.push_back({v, lines[i].ms, -1});
    }
    return runs;
}

// Index of the first line with this text, or the size.
std::size_t indexOf(const std::vector<RecordLine>& lines, const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].text == text) return i;
    return lines.size();
}

// A pass sends either a command or a poll, and the new mask reaches the client
// thread's side only at the exchange after a poll's answer. When START lands
// after that exchange, step 1 goes out first and the next poll still carries
// the old mask. The index of the first poll from `from` on with channel 1 on.
std::size_t firstOnPoll(const std::vector<RecordLine>& lines, std::size_t from) {
    while (from < lines.size() && !(isPoll(lines[from]) && uoutOf(lines[from]) == 1)) ++from;
    return from;
}

const std::string step1 = "sour:volt 5.00;sour:curr 1.00;output 1";
const std::string step2 = "sour:volt 8.00;sour:curr 2.00;output 1";

// Channel 1 ON 2 s / OFF 2 s (the ON phase holds while the phase is at most the ON
// time: 3 s on, then 1 s off), and a curve of two steps of 3 s each.
void writeShortSequence(const QString& path) {
    QStringList lines = e2e::timingSection(2, 2, 3600);
    lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=3") << QStringLiteral("Volt1=5000")
          << QStringLiteral("Ampe1=1000") << QStringLiteral("Duration2=3") << QStringLiteral("Volt2=8000")
          << QStringLiteral("Ampe2=2000");
    e2e::writeLines(path, lines);
}

double steadyMs() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TEST(EndToEnd, ConnectsLoadsAndRunsASequenceThenHandsTheSupplyBack) {
    // Answers take 2 ms, as a real supply's do: a pass then lasts over 1 ms, so a
    // poll report (and with it an evaluation) comes every 100 ms. Against answers
    // within the millisecond most of those reports are skipped, and an edge of the
    // sequence can show seconds late.
    psutest::SimProcess sim({"--delay", "2"});
    e2e::ProgramChild child;
    writeShortSequence(child.home.filePath(QStringLiteral("short.time")));
    // A relative sequence path: the program resolves it against its working directory.
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/s", "short.time", "/c", "/r"});
    ASSERT_TRUE(child.process.waitForStarted(10000));

    // Both steps sent, and four ON/OFF cycles of channel 1.
    ASSERT_TRUE(sim.waitForRecord(
        [](const std::vector<RecordLine>& lines) {
            const std::size_t start = indexOf(lines, step1);
            if (indexOf(lines, step2, start) == lines.size()) return false;
            const auto runs = uoutRuns(lines, firstOnPoll(lines, start));
            return runs.size() >= 9;  // four cycles closed, the fifth begun
        },
        std::chrono::seconds(90)))
        << child.errorText().toStdString();

    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    const std::vector<RecordLine> lines = sim.record();
    ASSERT_GT(lines.size(), 12u);

    // The handshake, in order, before anything else.
    const std::vector<std::string> handshake{
        std::string(psu::scpi::reset),        std::string(psu::scpi::identify),      std::string(psu::scpi::pud),
        std::string(psu::scpi::remote),       std::string(psu::scpi::serviceEnable), std::string(psu::scpi::protPtr),
        std::string(psu::scpi::protEnable),   std::string(psu::scpi::errorQuery),    std::string(psu::scpi::errorQuery),
        std::string(psu::scpi::voltMaxQuery), std::string(psu::scpi::currMaxQuery)};
    for (std::size_t i = 0; i < handshake.size(); ++i) EXPECT_EQ(lines[i].text, handshake[i]) << "line " << i;
    // Then polling; before the first poll at most the set-points of the loaded
    // sequence, with the output off.
    std::size_t firstPoll = handshake.size();
    while (firstPoll < lines.size() && !isPoll(lines[firstPoll])) {
        EXPECT_EQ(lines[firstPoll].text, "sour:volt 5.00;sour:curr 1.00;output 0");
        ++firstPoll;
    }
    EXPECT_LE(firstPoll, handshake.size() + 2);
    EXPECT_GE(std::count_if(lines.begin(), lines.end(), isPoll), 20);

    // START came from /r: the first set-point line with the output on is step 1 of the file.
    const std::size_t start = indexOf(lines, step1);
    ASSERT_LT(start, lines.size());
    // /r gives START only once the first poll has been reported, so the first poll
    // was sent before START and carries no output line. START writes the new mask
    // before it queues step 1, and the client thread may send polls with that mask
    // (one already under way, more when the window thread is slow) before the
    // set-point line: once a poll carries the mask, every later one up to step 1 does.
    ASSERT_LT(firstPoll, start);
    EXPECT_EQ(uoutOf(lines[firstPoll]), 0) << "first poll: " << lines[firstPoll].text;
    bool maskSeen = false;
    for (std::size_t i = handshake.size(); i < start; ++i) {
        if (isPoll(lines[i])) {
            const int uout = uoutOf(lines[i]);
            if (maskSeen)
                EXPECT_EQ(uout, 1) << "line " << i << " after a poll with the START mask: " << lines[i].text;
            else
                EXPECT_TRUE(uout == 0 || uout == 1) << "before START: " << lines[i].text;
            maskSeen = maskSeen || uout == 1;
        }
        EXPECT_EQ(lines[i].text.find("output 1"), std::string::npos) << "before START: " << lines[i].text;
    }

    // The set-points follow the curve: step 1, then step 2 about 3 s later, nothing else.
    std::vector<std::string> setpoints;
    const std::size_t second = indexOf(lines, step2, start);
    ASSERT_LT(second, lines.size());
    for (std::size_t i = start; i < lines.size(); ++i) {
        if (isSetpoint(lines[i]) && (setpoints.empty() || setpoints.back() != lines[i].text))
            setpoints.push_back(lines[i].text);
    }
    EXPECT_EQ(setpoints, (std::vector<std::string>{step1, step2}));
    const double stepMs = lines[second].ms - lines[start].ms;
    EXPECT_GT(stepMs, 1500.0);
    EXPECT_LT(stepMs, 5000.0);

    // At most the one poll that still carries the old mask comes between step 1
    // and the first ON.
    const std::size_t firstOn = firstOnPoll(lines, start);
    int oldMaskPolls = 0;
    for (std::size_t i = start; i < firstOn; ++i) {
        if (!isPoll(lines[i])) continue;
        ++oldMaskPolls;
        EXPECT_EQ(uoutOf(lines[i]), 0) << "after step 1: " << lines[i].text;
    }
    EXPECT_LE(oldMaskPolls, 1);

    // Channel 1 in the UOUT of the polls: on, off, on, off... Over three whole
    // cycles after the first it is on for about 3/4 of the time (3 s on, 1 s off);
    // single edges may come late on a busy machine, so shares are compared.
    const auto runs = uoutRuns(lines, firstOn);
    ASSERT_GE(runs.size(), 9u);
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].value, i % 2 == 0 ? 1 : 0) << "run " << i;
    double onMs = 0;
    double cycleMs = 0;
    for (std::size_t i = 2; i + 1 < 8; i += 2) {
        onMs += runs[i].endMs - runs[i].startMs;
        cycleMs += runs[i + 2].startMs - runs[i].startMs;
    }
    // A late edge lengthens one cycle and shortens the next: the mean of the three
    // holds 4 s of run time, single cycles only under a quiet machine.
    EXPECT_GT(cycleMs / 3, 3000.0) << cycleMs << " ms for three cycles";
    EXPECT_LT(cycleMs / 3, 5000.0) << cycleMs << " ms for three cycles";
    // 3 s on, 1 s off; an evaluation every 100 ms or so, late when the window
    // thread is: the bounds only prove both phases.
    EXPECT_GT(onMs / cycleMs, 0.55) << onMs << " ms on in " << cycleMs << " ms";
    EXPECT_LT(onMs / cycleMs, 0.95) << onMs << " ms on in " << cycleMs << " ms";

    // The end: the supply is handed back last.
    EXPECT_EQ(lines.back().text, farewell);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const RecordLine& l) { return l.text == farewell; }), 1);
    // No hook was asked for, so none spoke.
    EXPECT_FALSE(child.errorText().contains(QStringLiteral("zarnpsu ready")));
}

TEST(EndToEnd, HooksReportReadyTakeScreenshotsAndCloseLikeALogOff) {
    psutest::SimProcess sim;
    e2e::ProgramChild child;
    const QString shots = child.home.filePath(QStringLiteral("shots/deeper"));
    const int exitAfter = 3000;
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZARNPSU_REPORT_READY"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZARNPSU_EXIT_AFTER_MS"), QString::number(exitAfter));
    env.insert(QStringLiteral("ZARNPSU_SCREENSHOTS"), shots);
    const double before = steadyMs();
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c"}, env);
    ASSERT_TRUE(child.process.waitForFinished(60000)) << "the exit hook did not end the program";
    const double after = steadyMs();
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);

    const QString err = child.errorText();
    const auto match =
        QRegularExpression(QStringLiteral("^zarnpsu ready (\\d+)$"), QRegularExpression::MultilineOption).match(err);
    ASSERT_TRUE(match.hasMatch()) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("zarnpsu ready")), 1);
    const double ready = match.captured(1).toDouble();
    EXPECT_GE(ready, before);
    EXPECT_LE(ready + exitAfter, after);

    // Connected while it ran, and handed back at the close, which came after the set time.
    const std::vector<RecordLine> lines = sim.record();
    ASSERT_FALSE(lines.empty());
    EXPECT_GT(std::count_if(lines.begin(), lines.end(), isPoll), 5);
    EXPECT_EQ(lines.back().text, farewell);
    EXPECT_GE(lines.back().ms, ready + exitAfter);

    // Both windows, the whole of each, with something drawn in them.
    const struct {
        const char* file;
        int minWidth;
        int minHeight;
    } pictures[] = {{"frontp.png", 491, 736}, {"comm.png", 521, 300}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.file);
        const QImage image(QDir(shots).filePath(QString::fromLatin1(p.file)));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), p.minWidth);
        EXPECT_GE(image.height(), p.minHeight);
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u);
    }
}

TEST(EndToEnd, HookValuesThatMakeNoSenseAreReportedAndIgnored) {
    e2e::ProgramChild child;
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZARNPSU_REPORT_READY"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZARNPSU_EXIT_AFTER_MS"), QStringLiteral("soon"));
    child.start({}, env);
    ASSERT_TRUE(child.process.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.errorText().contains(QStringLiteral("zarnpsu ready")); }, 30000));
    EXPECT_TRUE(child.errorText().contains(QStringLiteral("ZARNPSU_EXIT_AFTER_MS")));
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    EXPECT_EQ(child.process.exitCode(), 0);
}
