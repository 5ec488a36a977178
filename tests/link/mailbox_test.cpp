// Every mailbox code, carried out by a connected client thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "link/scpi_text.h"
#include "link_fixture.h"

using namespace psutest;
using namespace std::chrono_literals;

namespace {

const std::string pollPrefix = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;";

struct Connected {
    SimProcess sim;
    LinkFixture f;
    explicit Connected(std::vector<std::string> args = {}) : sim(std::move(args)) {
        f.connect(sim.portText());
        EXPECT_TRUE(f.reports->waitForStatus("127.0.0.1"));
    }
    // Queue a text with code 1 and wait until the supply has it: the passes before are done.
    void mark(const std::string& text) {
        f.link->queueCommand(psu::mailbox::sendText, text);
        ASSERT_TRUE(sim.waitForLine(text));
    }
};

}  // namespace

TEST(Mailbox, SendCommandsAndTheLoggedAnswer) {
    Connected c({"--idn", "DELTA SIM,1"});
    c.mark("UOUT 7");  // code 1: sent, no answer read

    c.f.link->queueCommand(psu::mailbox::sendAndLog, "*IDN?");
    ASSERT_TRUE(c.f.reports->waitForStatus("0\tDELTA SIM,1"));

    // Code 2 reads one line and shows nothing: the answer of a query sent with code 1
    // is consumed, so the polls that follow still read their own answers.
    c.mark("*IDN?");
    ASSERT_TRUE(c.f.queueTaken(psu::mailbox::recvDiscard));
    c.mark("MARK");
    ASSERT_TRUE(c.sim.waitForRecord([](auto& rec) {
        return std::count_if(rec.begin(), rec.end(), [](auto& r) { return r.text.rfind("meas:volt?", 0) == 0; }) > 20;
    }));
    for (auto& l : c.f.reports->statusLines()) EXPECT_EQ(l.find("Recv error"), std::string::npos);
    EXPECT_NE(c.f.link->snapshot().measuredVoltage, -32000.0);
}

TEST(Mailbox, DetailedLoggingShowsEveryPollAndStops) {
    Connected c;
    c.f.link->queueCommand(psu::mailbox::detailedOn);
    const std::regex detailed(R"(^0 \[([^\]]*)\] (-?\d+\.\d\d) (-?\d+\.\d\d) (-?\d+) (-?\d+)$)");
    ASSERT_TRUE(c.f.reports->waitFor([&] {
        int n = 0;
        for (auto& l : c.f.reports->statusLines()) n += std::regex_match(l, detailed);
        return n >= 5;
    }));
    for (auto& l : c.f.reports->statusLines()) {
        std::smatch m;
        if (!std::regex_match(l, m, detailed)) continue;
        // The numbers are the bracketed answer's fields as parsed, with two decimals.
        auto fields = psu::splitFields(m[1].str());
        EXPECT_EQ(m[2].str(), psu::fixed2(psu::parseNumber(fields[0], -32000)));
        EXPECT_EQ(m[3].str(), psu::fixed2(psu::parseNumber(fields[1], -32000)));
        EXPECT_EQ(m[4].str(), std::to_string(psu::parseInteger(fields[2], 268435455)));
    }

    ASSERT_TRUE(c.f.queueTaken(psu::mailbox::detailedOff));
    c.mark("AFTER");
    auto count = [&] {
        int n = 0;
        for (auto& l : c.f.reports->statusLines()) n += std::regex_match(l, detailed);
        return n;
    };
    int before = count();
    ASSERT_TRUE(c.sim.waitForRecord([](auto& rec) {
        auto it = std::find_if(rec.begin(), rec.end(), [](auto& r) { return r.text == "AFTER"; });
        return std::count_if(it, rec.end(), [](auto& r) { return r.text.rfind("meas:volt?", 0) == 0; }) > 20;
    }));
    EXPECT_EQ(count(), before);
}

TEST(Mailbox, PulseBurstPutsFiftyTwoTogglesOnTheWire) {
    Connected c;
    c.mark("BEFORE");
    ASSERT_TRUE(c.f.queueTaken(psu::mailbox::pulseBurst));
    c.mark("AFTER");
    auto rec = c.sim.record();
    std::vector<RecordLine> burst;
    for (auto& r : rec)
        if (r.text == "outp 1" || r.text == "outp 0") burst.push_back(r);
    ASSERT_EQ(burst.size(), 52u);
    for (std::size_t i = 0; i < burst.size(); ++i) EXPECT_EQ(burst[i].text, i % 2 ? "outp 0" : "outp 1") << i;
    // 10 ms after each command: the burst spans at least 51 pauses, 510 ms, less the
    // delay with which a loaded receiver stamps its first line; without pauses it
    // would take a few ms.
    EXPECT_GE(burst.back().ms - burst.front().ms, 300.0);
}

TEST(Mailbox, ProtectionReadClearsATripAndReportsTheFlag) {
    Connected c;
    c.mark("SIM:TRIP");
    // The trip sets bit 0 of the shutdown condition, so a poll asks for code 103.
    ASSERT_TRUE(c.f.reports->waitFor([&] { return c.f.reports->countPosted(Report::protectionTripped) > 0; }));
    c.f.link->queueCommand(psu::mailbox::protRead);
    ASSERT_TRUE(c.f.reports->waitForStatusPrefix("Status flag: "));
    ASSERT_TRUE(c.sim.waitForLine("*cls"));
    auto lines = c.sim.lines();
    auto query = std::find(lines.begin(), lines.end(), "stat:oper:shut:prot:cond?");
    ASSERT_NE(query, lines.end());
    EXPECT_EQ(*(query + 1), "*cls");
    std::string flag;
    for (auto& l : c.f.reports->statusLines())
        if (startsWith(l, "Status flag: ")) flag = l.substr(13);
    EXPECT_NE(flag, "0");
    // The next poll's exchange hands the value to the window side.
    EXPECT_TRUE(waitUntil([&] { return std::to_string(c.f.link->snapshot().protectionCondition) == flag; }));
}

TEST(Mailbox, PausedMeasuringIdles) {
    Connected c;
    // As "Measure automatic" unchecked does it.
    c.f.link->setMeasurementPaused(true);
    c.f.link->queueCommand(psu::mailbox::idle);
    c.mark("IDLE-START");
    std::this_thread::sleep_for(300ms);  // a window in which no poll may happen
    c.mark("IDLE-END");
    auto lines = c.sim.lines();
    auto a = std::find(lines.begin(), lines.end(), "IDLE-START");
    auto b = std::find(lines.begin(), lines.end(), "IDLE-END");
    EXPECT_EQ(b - a, 1);
    EXPECT_EQ(c.f.link->readMailbox().code, psu::mailbox::idle);
}

TEST(Mailbox, RunSecondsCountOnlyWhileTheSequenceRuns) {
    Connected c;
    c.f.link->setSequenceRunning(true);
    ASSERT_TRUE(c.f.reports->waitFor([&] { return c.f.link->snapshot().runSeconds >= 2; }, 10s));
    c.f.link->setSequenceRunning(false);
    c.mark("STOPPED");
    // A few polls after the mark: their exchanges have carried the stop over.
    ASSERT_TRUE(c.sim.waitForRecord([](auto& rec) {
        auto it = std::find_if(rec.begin(), rec.end(), [](auto& r) { return r.text == "STOPPED"; });
        return std::count_if(it, rec.end(), [](auto& r) { return r.text.rfind("meas:volt?", 0) == 0; }) >= 3;
    }));
    int32_t stopped = c.f.link->threadSide.runSeconds;
    std::this_thread::sleep_for(1200ms);  // more than a second in which nothing may be counted
    EXPECT_EQ(c.f.link->threadSide.runSeconds, stopped);
}
