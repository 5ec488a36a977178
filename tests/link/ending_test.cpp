// How a connection ends when the program goes: an end requested in the middle of
// the handshake, the last-gasp farewell, and what the Connect action refuses to dial.

#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <regex>

#include "link/last_gasp.h"
#include "link/scpi_text.h"
#include "link_fixture.h"

using namespace psutest;
using namespace std::chrono_literals;

namespace {

const std::string farewell(psu::scpi::farewell);
const std::string remote(psu::scpi::remote);

std::size_t indexOf(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
}

}  // namespace

TEST(Ending, AnEndDuringTheHandshakeEndsItAtTheNextStepWithTheFarewell) {
    // The identity in time, every answer after it late: the handshake takes seconds.
    SimProcess sim({"--delay", "800", "--delay-from", "3"});
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(sim.waitForLine(remote, 20s));
    f.disconnect();  // while the remote switch waits for its answer
    ASSERT_TRUE(f.waitEnded(20s));

    const auto lines = sim.lines();
    const std::size_t at = indexOf(lines, remote);
    ASSERT_LT(at + 1, lines.size()) << "nothing after the remote switch";
    EXPECT_EQ(lines[at + 1], farewell);  // no further handshake step
    EXPECT_EQ(lines.back(), farewell);
    const auto status = f.reports->statusLines();
    EXPECT_EQ(std::count(status.begin(), status.end(), "Ending..."), 1);
    EXPECT_EQ(std::count(status.begin(), status.end(), "Running..."), 0);
}

TEST(Ending, TheLastGaspReachesTheSupplyOnceAndNothingFollowsIt) {
    SimProcess sim;
    LinkFixture f;
    f.connect(sim.portText());
    const std::string pollStart(psu::scpi::pollQueries);
    ASSERT_TRUE(sim.waitForRecord([&](auto& rec) {
        return std::count_if(rec.begin(), rec.end(), [&](auto& l) { return startsWith(l.text, pollStart); }) >= 2;
    }));

    EXPECT_EQ(psu::sendLastGasp(), 1);  // the open connection
    EXPECT_EQ(psu::sendLastGasp(), 0);  // served once
    ASSERT_TRUE(sim.waitForLine(farewell));
    // The thread's next send fails on the shut socket, so the window is asked to
    // disconnect, and its own farewell cannot follow either.
    ASSERT_TRUE(f.reports->waitForStatusPrefix("Send error: " + std::to_string(EPIPE) + "\t"));
    ASSERT_TRUE(f.waitEnded(20s));
    const auto lines = sim.lines();
    EXPECT_EQ(lines.back(), farewell);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), farewell), 1);
    EXPECT_EQ(psu::sendLastGasp(), 0);  // nothing published once the connection has gone
}

TEST(Ending, AWithdrawnSocketGetsNoLastGasp) {
    const std::string bytes(psu::lastGaspBytes(), psu::lastGaspSize());
    EXPECT_EQ(bytes, farewell + "\r\n");
    psu::publishFarewellSocket(1000);  // a number nobody holds
    psu::withdrawFarewellSocket(1000);
    EXPECT_EQ(psu::sendLastGasp(), 0);
}

TEST(ConnectAction, PortsOutsideOneTo65535AreRefused) {
    const struct {
        const char* text;
        int port;  // 0: refused
    } cases[] = {{"8462", 8462}, {"1", 1},  {"65535", 65535}, {" 5025 ", 5025}, {"70000", 0}, {"65536", 0},
                 {"0", 0},       {"-1", 0}, {"", 0},          {"abc", 0},       {"80a", 0},   {"4294967297", 0}};
    for (const auto& c : cases) {
        const auto port = psu::tcpPortNumber(c.text);
        EXPECT_EQ(port.value_or(0), c.port) << "'" << c.text << "'";
    }
    EXPECT_EQ(psu::invalidPortText("70000"), "Invalid port: 70000");
}

TEST(ConnectAction, AHostThatDoesNotResolveShowsTheResolversText) {
    LinkFixture f;
    f.connect("8462", "nosuchhost.invalid");
    // The resolver may wait for a name server that does not answer.
    ASSERT_TRUE(f.reports->waitForStatusPrefix("Connection error:", 60s));
    std::string line;
    for (const auto& l : f.reports->statusLines())
        if (startsWith(l, "Connection error:")) line = l;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(^Connection error:(-\d+) (.+)$)"))) << line;
    EXPECT_EQ(m[2].str(), ::gai_strerror(std::stoi(m[1].str()))) << line;
}
