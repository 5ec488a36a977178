// The reconnect policy and the link's health, without a clock or a socket.

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include "link/link_health.h"
#include "link/reconnect_policy.h"

using psu::ReconnectPolicy;

TEST(ReconnectDelay, OneTwoFourEightFifteenThenEveryThirtySeconds) {
    // Attempts count from 1. The waits double from 1 s to 8 s, step to 15 s and stay at 30 s from
    // the sixth on; attempt 1000 checks that a long outage does not stretch the wait.
    const std::vector<std::pair<int, int64_t>> cases{{1, 1000},  {2, 2000},  {3, 4000},  {4, 8000},
                                                     {5, 15000}, {6, 30000}, {7, 30000}, {1000, 30000}};
    for (auto [attempt, ms] : cases) EXPECT_EQ(psu::reconnectDelayMs(attempt), ms) << "attempt " << attempt;
}

TEST(ReconnectPolicy, TriesAfterEachWaitUntilTheSupplyAnswers) {
    ReconnectPolicy p;
    EXPECT_FALSE(p.due(0));
    // The clock is passed in as milliseconds. A loss at 10'000 plus the first wait of 1000 makes
    // the try due at exactly 11'000, not 1 ms earlier.
    p.linkLost(10'000);
    EXPECT_EQ(p.state(), ReconnectPolicy::State::waiting);
    EXPECT_FALSE(p.due(10'999));
    ASSERT_TRUE(p.due(11'000));
    p.attemptStarted();
    EXPECT_FALSE(p.due(50'000));  // one try at a time
    EXPECT_EQ(p.attempt(), 1);

    // Each failure waits longer, counted from the failure.
    int64_t now = 11'500;
    // The first pass fails at 11'500 and waits 2000, so the try is due at 13'500. It starts then
    // and fails 700 ms later, at 14'200, where the next pass begins. Six failures take the attempt
    // number from 1 to 7.
    for (int64_t wait : {2000, 4000, 8000, 15000, 30000, 30000}) {
        p.attemptFailed(now);
        EXPECT_EQ(p.nextAttemptAt(), now + wait);
        EXPECT_FALSE(p.due(now + wait - 1));
        EXPECT_TRUE(p.due(now + wait));
        p.attemptStarted();
        now += wait + 700;
    }
    EXPECT_EQ(p.attempt(), 7);
    // A loss reported while a try is under way is that try failing.
    p.linkLost(now);
    EXPECT_EQ(p.nextAttemptAt(), now + 30000);
    p.attemptStarted();

    // Answered: the next loss starts from the first wait again.
    p.restored();
    EXPECT_EQ(p.state(), ReconnectPolicy::State::idle);
    EXPECT_FALSE(p.reconnecting());
    p.linkLost(now + 5);
    EXPECT_EQ(p.nextAttemptAt(), now + 5 + 1000);
    // The number is that of the try being waited for, so it is 1 before attemptStarted is called.
    EXPECT_EQ(p.attempt(), 1);
}

TEST(ReconnectPolicy, DisconnectCloseAndRefusalAreFinalUntilTheUserConnects) {
    ReconnectPolicy p;
    p.linkLost(0);
    p.stop();  // the user's Disconnect while waiting
    EXPECT_FALSE(p.due(1'000'000));
    // The events follow each other on one policy, so each meets the stopped state that the one
    // before had to leave untouched.
    for (auto event : {0, 1, 2}) {
        if (event == 0) p.linkLost(5000);
        if (event == 1) p.attemptFailed(6000);
        if (event == 2) p.restored();
        EXPECT_EQ(p.state(), ReconnectPolicy::State::stopped) << "event " << event;
        EXPECT_FALSE(p.nextAttemptAt().has_value());
    }
    // Only this call leads out of the stopped state here; the loss at 7000 then gets the first
    // wait, due at 8000.
    p.userConnected();
    p.linkLost(7000);
    EXPECT_TRUE(p.due(8000));
}

TEST(LinkHealth, LostOnceRestoredByTheFirstAnswerWithTheOutage) {
    psu::LinkHealth h;
    // The first two arguments are microseconds, their difference being the answer time; the third
    // is the millisecond clock that outages are measured on.
    EXPECT_FALSE(h.pollAnswered(0, 1500, 100).has_value());  // a working link: nothing ends
    EXPECT_TRUE(h.markLost(1000, "no answer for 5 s"));
    EXPECT_FALSE(h.markLost(1200, "the supply closed the connection"));  // still the same loss
    auto s = h.snapshot();
    EXPECT_TRUE(s.lost);
    // The second report replaced the reason but kept the start, so the outage still counts from
    // the first report.
    EXPECT_EQ(s.lostSince, 1000);
    EXPECT_EQ(s.lostReason, "the supply closed the connection");

    h.connectionStarted();
    const auto outage = h.pollAnswered(2'000'000, 2'004'000, 8600);
    ASSERT_TRUE(outage.has_value());
    // 8600 less the first loss at 1000; the second report at 1200 does not shorten it.
    EXPECT_EQ(*outage, 7600);
    s = h.snapshot();
    EXPECT_FALSE(s.lost);
    EXPECT_EQ(s.lastOutageMs, 7600);
    // Answers are counted across connections, while the worst time starts again with each
    // connection.
    EXPECT_EQ(s.pollAnswers, 2u);
    EXPECT_EQ(s.lastAnswerUs, 4000);
    EXPECT_EQ(s.worstAnswerUs, 4000);  // the first connection's 1.5 ms is forgotten
    h.pollAnswered(0, 900, 8700);
    EXPECT_EQ(h.snapshot().worstAnswerUs, 4000);
    EXPECT_EQ(h.snapshot().lastAnswerUs, 900);
}

TEST(LinkHealth, TextsForTheLogAndTheHealthLine) {
    EXPECT_EQ(psu::lostReasonText(asio::error::eof, false), "the supply closed the connection");
    EXPECT_EQ(psu::lostReasonText(std::make_error_code(std::errc::connection_reset), false),
              "the supply reset the connection");
    EXPECT_EQ(psu::lostReasonText(std::make_error_code(std::errc::broken_pipe), true),
              "send error " + std::to_string(EPIPE) + " " + std::make_error_code(std::errc::broken_pipe).message());
    EXPECT_EQ(psu::silenceReasonText(), "no answer for 5 s");

    // Seconds are rounded, not cut: 7400 ms gives 7 and 7600 ms gives 8. The sequence time is
    // inserted as passed, so its leading blank leaves two blanks after "at".
    EXPECT_EQ(psu::restoredText(7400, {}), "Link restored after 7 s");
    EXPECT_EQ(psu::restoredText(7600, " 0d 0h 1m 5s"), "Link restored after 8 s; sequence resumed at  0d 0h 1m 5s");

    psu::LinkHealthSnapshot h;
    h.lastAnswerUs = 1260;
    h.worstAnswerUs = 20000;
    h.timeouts = 3;
    h.errors = 1;
    h.reconnects = 2;
    EXPECT_EQ(psu::healthText(h, true, 779.6),
              "Polls/s 780   Answer: last 1.3 ms, worst 20.0 ms   Time-outs 3   Errors 1   Reconnects 2");
    EXPECT_EQ(psu::healthText(h, false, 0), "Not connected   Time-outs 3   Errors 1   Reconnects 2");
    h.lost = true;
    // A loss takes precedence over the connected flag, and the counters stay visible in all three
    // forms.
    EXPECT_EQ(psu::healthText(h, true, 0), "Link lost   Time-outs 3   Errors 1   Reconnects 2");
    // The limit is inclusive: exactly 5000 ms of silence is already too long.
    EXPECT_TRUE(psu::silentTooLong(1000, 6000));
    EXPECT_FALSE(psu::silentTooLong(1000, 5999));
}
