// The client thread against the simulated supply over loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "link/scpi_text.h"
#include "link_fixture.h"

using namespace psutest;
using namespace std::chrono_literals;

namespace {

const std::vector<std::string> handshakeLines{
    "*rst",
    "*IDN?",
    "*PUD?",
    "syst:rem:cv:status rem;syst:rem:cc:status rem;syst:err?",
    "*sre 63",
    "STATus:OPERation:SHUTdown:PROTection:PTR 32767",
    "STATus:OPERation:SHUTdown:PROTection:ENABle 32767",
    "syst:err?",
    "syst:err?",
    "sour:volt:max?",
    "sour:curr:max?",
};

const std::string pollPrefix = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;";

bool isPoll(const std::string& line) { return startsWith(line, pollPrefix); }

int countPolls(const std::vector<RecordLine>& rec) {
    return static_cast<int>(std::count_if(rec.begin(), rec.end(), [](auto& r) { return isPoll(r.text); }));
}

std::size_t indexOf(const std::vector<std::string>& v, const std::string& s, std::size_t from = 0) {
    for (std::size_t i = from; i < v.size(); ++i)
        if (v[i] == s) return i;
    return std::string::npos;
}

}  // namespace

TEST(ClientThread, HandshakeRunsInOrderAndReportsEveryAnswer) {
    SimProcess sim({"--idn", "DELTA SIM,PS 60-5,SIM1,1.0", "--vmax", "60.05", "--imax", "5.5"});
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitForStatus("127.0.0.1"));
    ASSERT_TRUE(sim.waitForRecord([](auto& rec) { return countPolls(rec) >= 2; }));

    auto rec = sim.record();
    ASSERT_GT(rec.size(), handshakeLines.size());
    for (std::size_t i = 0; i < handshakeLines.size(); ++i) EXPECT_EQ(rec[i].text, handshakeLines[i]) << i;
    EXPECT_TRUE(isPoll(rec[handshakeLines.size()].text));
    // The supply gets half a second to reset before it is asked who it is.
    // Arrival stamps: a receiver that gets the CPU late stamps the first line late,
    // which shortens the gap by its delay (tens of ms on a loaded machine); without
    // the pause the gap would be a millisecond.
    EXPECT_GE(rec[1].ms - rec[0].ms, 300.0);

    auto lines = f.reports->statusLines();
    auto start = indexOf(lines, "Starting...");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(lines[start + 1], "Connected...");
    EXPECT_EQ(lines[start + 2], "DELTA SIM,PS 60-5,SIM1,1.0");
    auto maxLine = indexOf(lines, "Max volt:60.05 Max_Amp:5.50");
    ASSERT_NE(maxLine, std::string::npos);
    // idn, pud, remote+err, err, err, vmax, cmax: seven answers, then the limits line.
    EXPECT_EQ(maxLine, start + 2 + 7);
    EXPECT_EQ(lines[maxLine + 1], "Running...");
    EXPECT_EQ(lines[maxLine + 2], "127.0.0.1");  // the host, reported by the first pass

    const psu::LinkSnapshot values = f.link->snapshot();
    EXPECT_DOUBLE_EQ(values.maxVoltage, 60.05);
    EXPECT_DOUBLE_EQ(values.maxCurrent, 5.5);
    EXPECT_EQ(f.dev->identity(), "DELTA SIM,PS 60-5,SIM1,1.0");
    EXPECT_FALSE(f.dev->userData().empty());
    EXPECT_EQ(f.reports->countPosted(Report::limitsKnown), 1);
    EXPECT_EQ(f.reports->identityShown(), 2);

    // Every line arrived with exactly one line end: an extra one would show as an empty line.
    for (auto& r : sim.record()) EXPECT_FALSE(r.text.empty());
}

TEST(ClientThread, PollCarriesUserOutputsWithBlinkingOnlyWhileTheSequenceRuns) {
    SimProcess sim;
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitForStatus("Running..."));

    f.link->setMasks(0x125, 0x01);  // only the low 8 bits of the output mask reach the supply
    f.link->setSequenceRunning(false);
    ASSERT_TRUE(sim.waitForLine(pollPrefix + "UOUT 37"));
    double since = sim.record().back().ms;
    ASSERT_TRUE(sim.waitForRecord([&](auto& rec) {
        return std::count_if(rec.begin(), rec.end(), [&](auto& r) { return r.ms > since && isPoll(r.text); }) > 50;
    }));
    for (auto& r : sim.record())
        if (r.ms > since && isPoll(r.text)) {
            EXPECT_EQ(r.text, pollPrefix + "UOUT 37");
        }

    f.link->setSequenceRunning(true);
    // Blinking lines are off in every even 600 ms phase of the tick count.
    ASSERT_TRUE(sim.waitForLine(pollPrefix + "UOUT 36"));
    since = sim.record().back().ms;
    ASSERT_TRUE(sim.waitForRecord([&](auto& rec) { return rec.back().ms > since + 1300; }, 10s));
    int checked = 0;
    const RecordLine* previous = nullptr;
    for (auto& r : sim.record()) {
        if (!isPoll(r.text)) continue;
        const auto phase = previous ? pollPhase(previous->ms, r.ms) : std::nullopt;
        previous = &r;
        if (r.ms <= since || !phase) continue;  // a phase edge between: no telling
        EXPECT_EQ(r.text, pollPrefix + (*phase % 2 == 1 ? "UOUT 37" : "UOUT 36")) << r.ms;
        ++checked;
    }
    EXPECT_GT(checked, 20);
    const int32_t sent = f.link->snapshot().sentUserOutputs;
    EXPECT_TRUE(sent == 36 || sent == 37) << sent;
}

TEST(ClientThread, PulsingSwitchesTheMainOutputInStepWithThePhase) {
    SimProcess sim;
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitForStatus("Running..."));
    f.link->queueCommand(psu::mailbox::pulsingOn);
    ASSERT_TRUE(
        sim.waitForRecord([](auto& rec) { return isPoll(rec.back().text) && endsWith(rec.back().text, "outp 1"); }));
    double since = sim.record().back().ms;
    ASSERT_TRUE(sim.waitForRecord([&](auto& rec) { return rec.back().ms > since + 1300; }));
    int ones = 0, zeros = 0;
    const RecordLine* previous = nullptr;
    for (auto& r : sim.record()) {
        if (!isPoll(r.text)) continue;
        const auto phase = previous ? pollPhase(previous->ms, r.ms) : std::nullopt;
        previous = &r;
        if (r.ms < since) continue;
        EXPECT_EQ(r.text.find("UOUT"), std::string::npos);
        if (!phase) continue;
        EXPECT_EQ(r.text, pollPrefix + (*phase % 2 == 1 ? "outp 1" : "outp 0"));
        (*phase % 2 == 1 ? ones : zeros)++;
    }
    EXPECT_GT(ones, 5);
    EXPECT_GT(zeros, 5);

    f.link->queueCommand(psu::mailbox::pulsingOff);
    ASSERT_TRUE(sim.waitForRecord([](auto& rec) { return endsWith(rec.back().text, "UOUT 0"); }));
}

TEST(ClientThread, UnparsableAnswersStoreTheDefaultsAndAskForTheProtectionStatus) {
    SimProcess sim({"--garbage"});
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitFor([&] { return f.reports->countPosted(Report::protectionTripped) >= 1; }));
    const psu::LinkSnapshot values = f.link->snapshot();
    EXPECT_EQ(values.measuredVoltage, -32000.0);
    EXPECT_EQ(values.measuredCurrent, -32000.0);
    EXPECT_EQ(values.inputCondition, 268435455);
    EXPECT_EQ(values.shutdownCondition, 268435455);
}

TEST(ClientThread, MeasurementReportsAreThrottled) {
    // Answers 2 ms late, so that passes last more than a millisecond: code 0
    // carries the time since the previous pass and is only posted when that is over 1.
    SimProcess sim({"--delay", "2"});
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitForStatus("Running..."));
    auto begin = psu::tickCount();
    ASSERT_TRUE(f.reports->waitFor([&] { return psu::tickCount() - begin > 1500; }, 5s));
    std::vector<Posted> reports, polls;
    for (auto& p : f.reports->posted()) {
        if (p.tick < begin) continue;
        if (p.kind == Report::measurementsReady) reports.push_back(p);
        if (p.kind == Report::pollTimed) polls.push_back(p);
    }
    ASSERT_GE(reports.size(), 8u);
    ASSERT_GE(polls.size(), 5u);
    // The throttle spaces the starts of the reporting passes by over 100 ms (the
    // report carries that spacing). Each post trails its pass's start by the
    // answer's way back, which a loaded or instrumented run stretches unevenly, so
    // the posts' own spacing is held to less; a report every pass would be ~3 ms.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].value, 100);
        EXPECT_GT(reports[i].tick - reports[i - 1].tick, 50);
    }
    for (std::size_t i = 1; i < polls.size(); ++i) EXPECT_GT(polls[i].tick - polls[i - 1].tick, 50);
    for (auto& p : polls) EXPECT_GT(p.value, 1);
}
