// A lost link as the client thread sees it: a supply that stops answering, one
// that goes away, one that cannot be reached; with reconnecting off (the thread
// goes on as it always did) and on (the thread ends itself for a new try).

#include <gtest/gtest.h>

#include <algorithm>

#include "link/scpi_text.h"
#include "link_fixture.h"

using namespace psutest;
using namespace std::chrono_literals;

namespace {

int countText(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

constexpr int stallAfterMs = 1500;

std::vector<RecordLine> pollRecord(const std::vector<RecordLine>& record) {
    std::vector<RecordLine> out;
    for (const auto& r : record)
        if (startsWith(r.text, std::string(psu::scpi::pollQueries))) out.push_back(r);
    return out;
}

}  // namespace

// Reconnecting off: the lost link is reported once, 5 s after the last answer,
// and the first answer after the stall restores it, on the same connection.
TEST(LostLink, AStallIsReportedAfterFiveSecondsAndEndsWithTheFirstAnswer) {
    SimProcess sim({"--stall-after-ms", std::to_string(stallAfterMs), "--stall-ms", "6000"});
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitFor([&] { return !f.reports->posted(Report::linkLost).empty(); }, 30s));
    const Posted lost = f.reports->posted(Report::linkLost).at(0);
    EXPECT_EQ(lost.thread, f.link->clientThread.get());
    auto health = f.link->health.snapshot();
    EXPECT_TRUE(health.lost);
    EXPECT_EQ(health.lostReason, "no answer for 5 s");

    ASSERT_TRUE(f.reports->waitFor([&] { return !f.reports->posted(Report::linkRestored).empty(); }, 30s));
    health = f.link->health.snapshot();
    EXPECT_FALSE(health.lost);
    // The silence began with the first poll left unanswered: the first after which
    // the thread waited out its receive time-out (and then asked only the markers
    // that bring the link back in step, until the stall was over). The supply's own
    // clock for when the stall began is no guide: a poll sent just before may reach it late.
    const auto polls = pollRecord(sim.record());
    std::size_t unanswered = 1;
    while (unanswered + 1 < polls.size() && polls[unanswered + 1].ms - polls[unanswered].ms < 1000) ++unanswered;
    ASSERT_LT(unanswered + 1, polls.size()) << "no poll went unanswered";
    // It was sent after the one before it had its answer, and before the supply took it.
    // Not before 5 s of silence; the thread finds it as the silence ends, not a receive later.
    EXPECT_GE(lost.tick, polls[unanswered - 1].ms + 5000 - 1);  // ticks are whole ms
    EXPECT_LE(lost.tick, polls[unanswered].ms + 5000 + 1500);
    // The stall lasted 6 s of which 5 s passed before the loss.
    EXPECT_GE(health.lastOutageMs, 500);
    EXPECT_LE(health.lastOutageMs, 4000);
    EXPECT_GE(health.timeouts, 2u);
    EXPECT_EQ(health.errors, 0u);
    EXPECT_EQ(f.reports->posted(Report::linkLost).size(), 1u);
    EXPECT_TRUE(f.reports->posted(Report::linkLostEnding).empty());
    EXPECT_TRUE(f.reports->posted(Report::disconnectWanted).empty());
    EXPECT_EQ(countText(sim.lines(), std::string(psu::scpi::reset)), 1);  // one connection all along
    EXPECT_EQ(f.link->liveThreads(), 1);
}

// Reconnecting on: the thread ends itself with a farewell bounded in time, and
// leaves the rest to the window (no disconnect request).
TEST(LostLink, WithReconnectOnAStalledLinkEndsItsThreadWithAFarewell) {
    SimProcess sim({"--stall-after-ms", std::to_string(stallAfterMs), "--stall-ms", "6000"});
    LinkFixture f;
    f.link->reconnect = true;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitFor([&] { return !f.reports->posted(Report::linkLostEnding).empty(); }, 30s));
    const int64_t lostTick = f.reports->posted(Report::linkLostEnding).at(0).tick;
    ASSERT_TRUE(f.waitEnded(10s));
    // The farewell's answer is waited for 1 s at most.
    EXPECT_LE(psu::tickCount() - lostTick, 3000);
    const auto lines = sim.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string(psu::scpi::farewell));
    EXPECT_TRUE(f.reports->posted(Report::disconnectWanted).empty());
    EXPECT_TRUE(f.reports->posted(Report::linkLost).empty());
    EXPECT_EQ(f.link->health.snapshot().lostReason, "no answer for 5 s");
}

struct GoneCase {
    bool reconnect;
    Report lost;
    bool disconnectPosted;
};

class SupplyGone : public ::testing::TestWithParam<GoneCase> {};

// A supply that goes away: found at once by the receive.
TEST_P(SupplyGone, ReportsTheClosedConnection) {
    SimProcess sim;
    LinkFixture f;
    f.link->reconnect = GetParam().reconnect;
    f.connect(sim.portText());
    ASSERT_TRUE(sim.waitForRecord([](const auto& rec) {
        return std::count_if(rec.begin(), rec.end(), [](auto& r) { return r.text.rfind("meas:volt?", 0) == 0; }) >= 3;
    }));
    sim.stop();
    ASSERT_TRUE(f.reports->waitFor([&] { return !f.reports->posted(GetParam().lost).empty(); }, 20s));
    const std::string reason = f.link->health.snapshot().lostReason;
    EXPECT_TRUE(reason == "the supply closed the connection" || reason == "the supply reset the connection" ||
                reason.rfind("send error ", 0) == 0)
        << reason;
    if (GetParam().disconnectPosted) {
        EXPECT_TRUE(f.reports->waitFor([&] { return !f.reports->posted(Report::disconnectWanted).empty(); }, 20s));
    } else {
        ASSERT_TRUE(f.waitEnded(10s));  // on its own: nobody set its flag
        EXPECT_TRUE(f.reports->posted(Report::disconnectWanted).empty());
    }
    EXPECT_EQ(f.reports->posted(GetParam().lost).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Link, SupplyGone,
                         ::testing::Values(GoneCase{false, Report::linkLost, true},
                                           GoneCase{true, Report::linkLostEnding, false}),
                         [](const auto& info) {
                             return std::string(info.param.reconnect ? "ReconnectOn" : "ReconnectOff");
                         });

// Reconnecting on: a connection that cannot be made ends the thread at once, with
// nothing sent and nothing to hand back.
TEST(LostLink, WithReconnectOnARefusedConnectionEndsTheThreadAtOnce) {
    LinkFixture f;
    f.link->reconnect = true;
    f.connect(std::to_string(closedPort()));
    ASSERT_TRUE(f.waitEnded(10s));
    ASSERT_EQ(f.reports->posted(Report::linkLostEnding).size(), 1u);
    EXPECT_TRUE(f.reports->posted(Report::disconnectWanted).empty());
    EXPECT_EQ(f.link->health.snapshot().lostReason.rfind("connection error " + std::to_string(ECONNREFUSED), 0), 0u);
    const auto lines = f.reports->statusLines();
    EXPECT_EQ(countText(lines, "Running..."), 0);
    EXPECT_EQ(countText(lines, "Ending..."), 0);
}

// A supply that is not accepted stays refused: the disconnect as always, no try.
TEST(LostLink, WithReconnectOnARefusedIdentityStillDisconnects) {
    SimProcess sim({"--idn", "OTHER MAKER,X1"});
    LinkFixture f;
    f.link->reconnect = true;
    f.connect(sim.portText());
    ASSERT_TRUE(f.waitEnded(10s));
    EXPECT_TRUE(f.reports->waitFor([&] { return !f.reports->posted(Report::disconnectWanted).empty(); }));
    EXPECT_TRUE(f.reports->posted(Report::linkLostEnding).empty());
    EXPECT_FALSE(f.link->health.snapshot().lost);
}
