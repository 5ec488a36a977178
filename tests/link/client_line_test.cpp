// Client lines in the command queue and their share of the link's time.

#include <gtest/gtest.h>

#include "link/client_line_pacer.h"
#include "link/link_state.h"

namespace {

using psu::ClientLine;
using psu::ClientLineOutcome;
using psu::ClientLinePacer;
using psu::CommandQueue;
using psu::QueuedCommand;
namespace mailbox = psu::mailbox;

QueuedCommand clientLine(const std::string& text) {
    auto line = std::make_shared<ClientLine>();
    line->text = text;
    return {mailbox::clientLine, text, false, line};
}

TEST(ClientLines, HaveARoomOfTheirOwnAndNeverTakeTheProgramsRoom) {
    CommandQueue q;
    for (std::size_t i = 0; i < CommandQueue::clientLineCapacity; ++i)
        EXPECT_EQ(q.push(clientLine("meas:volt?")), psu::QueueOutcome::queued) << i;
    EXPECT_EQ(q.push(clientLine("one more")), psu::QueueOutcome::refused);
    // The program's commands fill the rest of the queue as before.
    std::size_t own = 0;
    while (q.push({mailbox::sendText, "UOUT " + std::to_string(own), false}) == psu::QueueOutcome::queued) ++own;
    EXPECT_EQ(own, CommandQueue::capacity - CommandQueue::clientLineCapacity);
    EXPECT_EQ(q.clientLines(), CommandQueue::clientLineCapacity);
}

TEST(ClientLines, WaitWhileTheProgramsCommandsGoAheadInOrder) {
    CommandQueue q;
    q.push(clientLine("c1"));
    q.push({mailbox::sendText, "p1", false});
    q.push(clientLine("c2"));
    q.push({mailbox::sendText, "p2", false});
    QueuedCommand next;
    ASSERT_TRUE(q.pop(next, false));
    EXPECT_EQ(next.text, "p1");
    ASSERT_TRUE(q.pop(next, false));
    EXPECT_EQ(next.text, "p2");
    EXPECT_FALSE(q.pop(next, false));
    ASSERT_TRUE(q.pop(next, true));
    EXPECT_EQ(next.text, "c1");
    EXPECT_EQ(q.clientLines(), 1u);
    const auto left = q.takeClientLines();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->text, "c2");
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.clientLines(), 0u);
}

TEST(ClientLines, WithoutAConnectionTheyAreSettledAtOnce) {
    psu::LinkState link;
    auto line = std::make_shared<ClientLine>();
    std::vector<ClientLineOutcome::Kind> outcomes;
    line->done = [&](ClientLineOutcome o) { outcomes.push_back(o.kind); };
    EXPECT_TRUE(link.queueClientLine(line));
    EXPECT_EQ(outcomes, std::vector{ClientLineOutcome::Kind::notConnected});
    EXPECT_TRUE(link.readMailbox().queue.empty());

    // The last connection to leave its loop hands the waiting ones back; a withdrawn one is dropped silently.
    link.loopStarted();
    link.loopStarted();
    auto waiting = std::make_shared<ClientLine>();
    EXPECT_TRUE(link.queueClientLine(waiting));
    EXPECT_TRUE(link.loopEnded().empty()) << "another connection still runs";
    const auto left = link.loopEnded();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], waiting);
    bool called = false;
    waiting->done = [&](ClientLineOutcome) { called = true; };
    waiting->withdrawn = true;
    psu::settleClientLine(*waiting, {});
    EXPECT_FALSE(called);
}

// Two busy clients, a line always waiting: the lines take no more than their
// share of the link's time (plus the burst), whatever each one costs.
TEST(ClientLinePacer, KeepsClientLinesToTheirShare) {
    for (const int64_t lineUs : {50, 200, 3000}) {
        ClientLinePacer pacer(0);
        int64_t now = 0;
        int64_t spent = 0;
        const int64_t passUs = 1100;  // the pass's wait and the poll
        while (now < 20'000'000) {
            now += passUs;
            if (pacer.mayTake(now)) {
                pacer.spent(now, now + lineUs);
                now += lineUs;
                spent += lineUs;
            }
        }
        EXPECT_LE(double(spent), ClientLinePacer::share * double(now) + ClientLinePacer::burstUs + lineUs) << lineUs;
        // And they are not starved: close to the share when lines are dear, one per pass when cheap.
        EXPECT_GE(double(spent),
                  0.9 * std::min(ClientLinePacer::share * double(now), double(now) * lineUs / (passUs + lineUs)))
            << lineUs;
    }
}

TEST(ClientLinePacer, ALoneQueryGoesAtOnce) {
    ClientLinePacer pacer(0);
    EXPECT_TRUE(pacer.mayTake(0));
    pacer.spent(0, 300);
    // Quiet for a while: the credit is there again, up to the burst.
    EXPECT_TRUE(pacer.mayTake(1'000'000));
    EXPECT_LE(pacer.creditUs(), ClientLinePacer::burstUs);
}

}  // namespace
