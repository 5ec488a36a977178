// How the link behaves when the supply or the network misbehaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "link/scpi_text.h"
#include "link_fixture.h"

using namespace psutest;
using namespace std::chrono_literals;

namespace {
const std::string pollPrefix = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;";
bool isPoll(const std::string& line) { return startsWith(line, pollPrefix); }
}  // namespace

TEST(LinkFailure, RefusedConnectionReportsAndKeepsFailingUntilDisconnected) {
    LinkFixture f;
    f.disconnectOnRequest = false;  // let the loop run a few failing passes first
    f.connect(std::to_string(closedPort()));
    ASSERT_TRUE(f.reports->waitForStatus("Connection error:" + std::to_string(ECONNREFUSED)));
    ASSERT_TRUE(f.reports->waitFor([&] {
        int sends = 0;
        for (auto& l : f.reports->statusLines()) sends += startsWith(l, "Send error: ");
        return sends >= 3;
    }));
    // One request after the connection error and one after each send error.
    EXPECT_TRUE(f.reports->waitFor([&] { return f.reports->countPosted(Report::disconnectWanted) >= 4; }));
    std::string expected = "Send error: " + std::to_string(ENOTCONN) + "\t";
    for (auto& l : f.reports->statusLines())
        if (startsWith(l, "Send error: ")) {
            EXPECT_TRUE(startsWith(l, expected)) << l;
        }
    f.disconnect();
    ASSERT_TRUE(f.waitEnded());
    auto lines = f.reports->statusLines();
    auto ending = std::find(lines.begin(), lines.end(), "Ending...");
    ASSERT_NE(ending, lines.end());
    EXPECT_TRUE(std::any_of(ending, lines.end(), [&](auto& l) { return startsWith(l, expected); }));
}

TEST(LinkFailure, ResetByPeerIsReportedAndEndsTheConnection) {
    // The eleven handshake lines pass, the first poll line makes the supply reset.
    SimProcess sim({"--reset-after", "12"});
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitForStatusPrefix("Recv error: " + std::to_string(ECONNRESET) + "\t"));
    ASSERT_TRUE(f.reports->waitForStatusPrefix("Send error: "));
    // The disconnect request follows the reported send error.
    EXPECT_TRUE(f.reports->waitFor([&] { return f.reports->countPosted(Report::disconnectWanted) >= 1; }));
    ASSERT_TRUE(f.waitEnded());
}

TEST(LinkFailure, AnswersEndedByCrOrLfAloneReadLikeCrLf) {
    for (std::string lineEnd : {"cr", "lf", "crlf"}) {
        SCOPED_TRACE(lineEnd);
        SimProcess sim({"--line-end", lineEnd, "--vmax", "42.5", "--imax", "3"});
        LinkFixture f;
        f.connect(sim.portText());
        ASSERT_TRUE(f.reports->waitForStatus("Max volt:42.50 Max_Amp:3.00"));
        ASSERT_TRUE(f.reports->waitFor([&] { return f.reports->countPosted(Report::measurementsReady) > 3; }));
        const psu::LinkSnapshot values = f.link->snapshot();
        EXPECT_EQ(values.measuredVoltage, 0.0);  // output off: a parsed zero, not the default
        EXPECT_EQ(values.shutdownCondition, 0);
        for (auto& l : f.reports->statusLines()) EXPECT_FALSE(startsWith(l, "Recv error")) << l;
    }
}

TEST(LinkFailure, ClosingWhileAPollWaitsEndsAfterTheAnswerAndSaysGoodbye) {
    // A quick handshake, then answers that come too late for the receive time-out.
    SimProcess sim({"--delay", "3000", "--delay-from", "12"});
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(sim.waitForRecord([](auto& rec) { return !rec.empty() && isPoll(rec.back().text); }));
    auto asked = psu::tickCount();
    f.disconnect();
    ASSERT_TRUE(sim.waitForLine(std::string(psu::scpi::farewell), 10s));
    ASSERT_TRUE(f.waitEnded(10s));
    EXPECT_GE(psu::tickCount() - asked, 1000);  // the pending receive ran out first
    EXPECT_EQ(sim.lines().back(), std::string(psu::scpi::farewell));
}

TEST(LinkFailure, StatusLinesWithoutACommunicationWindowPileUp) {
    SimProcess sim;
    LinkFixture f;
    f.reports->setCommWindow(false);
    f.connect(sim.portText());
    ASSERT_TRUE(sim.waitForLine("sour:curr:max?"));
    f.reports->waitFor([&] { return f.reports->countPosted(Report::limitsKnown) > 0; });
    f.reports->setCommWindow(true);
    f.link->queueCommand(psu::mailbox::sendAndLog, "*IDN?");
    ASSERT_TRUE(f.reports->waitFor([&] { return !f.reports->statusLog().empty(); }));
    auto first = f.reports->statusLog().front();
    EXPECT_TRUE(startsWith(first, "Starting...\r\nConnected...\r\n")) << first;
}
