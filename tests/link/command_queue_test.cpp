// The queue of commands for the client thread: order, the two kinds of command
// that are not queued twice, and a full queue.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "link/command_queue.h"
#include "link/link_state.h"
#include "link/scpi_text.h"

namespace psu {
// GoogleTest finds this printer by argument-dependent lookup, which is why it sits in the
// namespace of QueuedCommand. A failed comparison then shows code, text and the set-point mark
// instead of raw bytes.
void PrintTo(const QueuedCommand& c, std::ostream* os) {
    *os << "{" << c.code << ", \"" << c.text << "\"" << (c.setpoints ? ", set-points" : "") << "}";
}
}  // namespace psu

using psu::QueuedCommand;
using psu::QueueOutcome;
namespace mailbox = psu::mailbox;

namespace {

// The false mark makes this an ordinary command, whatever its text says.
QueuedCommand text(const std::string& t) { return {mailbox::sendText, t, false}; }
// Differs from text() only in the true mark; the code is the same sendText. The mark, not the
// wording, decides whether a later push may replace the command.
QueuedCommand setpoints(double v, double a, bool on) {
    return {mailbox::sendText, psu::setpointCommand(v, a, on), true};
}
QueuedCommand code(int32_t c) { return {c, {}, false}; }
// Must differ from every mailbox code that a case queues, because the loop checks for it before it
// pushes.
constexpr int32_t takeOldest = -1;  // a step that takes the oldest command instead of queuing one

// A step names its outcome only when the push should do something other than queue the command.
// For a takeOldest step the outcome is not looked at.
struct Step {
    QueuedCommand command;
    QueueOutcome outcome = QueueOutcome::queued;
};

// Copies the waiting commands, oldest first, so that one comparison covers both content and order
// and the queue stays as it was.
std::vector<QueuedCommand> contents(const psu::CommandQueue& q) { return {q.commands().begin(), q.commands().end()}; }

}  // namespace

TEST(CommandQueue, KeepsOrderReplacesSetpointsAndReadsProtectionOnce) {
    const struct Case {
        const char* name;
        std::vector<Step> steps;
        // What still waits after the last step, oldest first.
        std::vector<QueuedCommand> left;
    } cases[] = {
        {"every kind of command in the order queued",
         {{text("UOUT 1")},
          {{mailbox::sendAndLog, "*idn?", false}},
          {code(mailbox::pulsingOn)},
          {setpoints(5, 1, true)},
          {code(mailbox::protRead)},
          {text("UOUT 2")},
          {code(mailbox::pulseBurst)}},
         {text("UOUT 1"),
          {mailbox::sendAndLog, "*idn?", false},
          code(mailbox::pulsingOn),
          setpoints(5, 1, true),
          code(mailbox::protRead),
          text("UOUT 2"),
          code(mailbox::pulseBurst)}},
        {"a new set-point command drops the waiting one and goes to the end",
         {{setpoints(5, 1, false)},
          {text("UOUT 3")},
          {setpoints(5, 1, true), QueueOutcome::replaced},
          {text("UOUT 4")},
          {setpoints(12, 2, true), QueueOutcome::replaced}},
         {text("UOUT 3"), text("UOUT 4"), setpoints(12, 2, true)}},
        {"a set-point command that has been taken is not replaced",
         {{setpoints(5, 1, true)}, {code(takeOldest)}, {setpoints(12, 2, true)}},
         {setpoints(12, 2, true)}},
        {"the same text as a plain command is no set-point command",
         {{text(psu::setpointCommand(5, 1, true))}, {setpoints(5, 1, true)}},
         {text(psu::setpointCommand(5, 1, true)), setpoints(5, 1, true)}},
        {"a waiting protection read is not queued twice",
         {{code(mailbox::protRead)},
          {text("UOUT 1")},
          {code(mailbox::protRead), QueueOutcome::alreadyPending},
          {code(mailbox::protRead), QueueOutcome::alreadyPending}},
         {code(mailbox::protRead), text("UOUT 1")}},
        {"once taken, the protection read is queued again",
         {{code(mailbox::protRead)}, {code(takeOldest)}, {code(mailbox::protRead)}},
         {code(mailbox::protRead)}},
        {"nothing else is merged: equal commands stay",
         {{text("UOUT 1")}, {text("UOUT 1")}, {code(mailbox::pulseBurst)}, {code(mailbox::pulseBurst)}},
         {text("UOUT 1"), text("UOUT 1"), code(mailbox::pulseBurst), code(mailbox::pulseBurst)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new queue for each case, so that nothing left waiting by one case can be replaced or
        // found pending in the next.
        psu::CommandQueue q;
        for (const Step& s : c.steps) {
            if (s.command.code == takeOldest) {
                QueuedCommand taken;
                ASSERT_TRUE(q.pop(taken));
                continue;
            }
            EXPECT_EQ(q.push(s.command), s.outcome) << s.command.text;
        }
        // In the replacement case, UOUT 3 and the second set-point command wait after three steps.
        // UOUT 4 joins behind them, then the 12 V command removes the waiting set-points and goes
        // last: UOUT 3, UOUT 4, 12 V.
        EXPECT_EQ(contents(q), c.left);
    }
}

TEST(CommandQueue, AFullQueueRefusesWhatWouldMakeItGrowAndSaysSo) {
    psu::CommandQueue q;
    // Stops one short of the capacity: with 64 places this queues UOUT 0 to UOUT 62, leaving the
    // last place for the set-point command that is replaced below.
    for (std::size_t i = 0; i + 1 < psu::CommandQueue::capacity; ++i)
        ASSERT_EQ(q.push(text("UOUT " + std::to_string(i))), QueueOutcome::queued) << i;
    ASSERT_EQ(q.push(setpoints(5, 1, true)), QueueOutcome::queued);  // the 64th
    ASSERT_EQ(q.size(), psu::CommandQueue::capacity);

    EXPECT_EQ(q.push(text("UOUT 99")), QueueOutcome::refused);
    // Refused, not alreadyPending: no protection read is waiting, so this one would need a place
    // of its own.
    EXPECT_EQ(q.push(code(mailbox::protRead)), QueueOutcome::refused);
    // Replacing the waiting set-point command does not make it grow.
    EXPECT_EQ(q.push(setpoints(9, 2, true)), QueueOutcome::replaced);
    EXPECT_EQ(q.size(), psu::CommandQueue::capacity);
    // The replacement moved to the end while the oldest command kept its turn, and neither refused
    // push left a trace.
    EXPECT_EQ(q.commands().back(), setpoints(9, 2, true));
    EXPECT_EQ(q.commands().front(), text("UOUT 0"));

    // Taking one command frees exactly one place, so the text refused above is now accepted at the
    // end.
    QueuedCommand taken;
    ASSERT_TRUE(q.pop(taken));
    EXPECT_EQ(taken, text("UOUT 0"));
    EXPECT_EQ(q.push(text("UOUT 99")), QueueOutcome::queued);
    EXPECT_EQ(q.commands().back(), text("UOUT 99"));

    // The log line names the command, or what a command without a text does.
    EXPECT_EQ(psu::queueFullText(mailbox::sendText, "UOUT 99"), "Command queue full (64), not sent: UOUT 99");
    // With an empty text the message is worded from the code alone.
    EXPECT_EQ(psu::queueFullText(mailbox::protRead, ""),
              "Command queue full (64), not sent: stat:oper:shut:prot:cond?");
    EXPECT_EQ(psu::queueFullText(mailbox::pulseBurst, ""), "Command queue full (64), not sent: pulse burst");
}

// Follows the same queue through LinkState, where an empty queue still yields a code: poll
// normally, idle while measurement is paused.
TEST(CommandQueue, TheClientThreadTakesTheOldestAndPollsOrIdlesWhenNoneWaits) {
    psu::LinkState link;
    int32_t c = -1;
    std::string t;
    link.takeCommand(c, t);
    EXPECT_EQ(c, mailbox::poll);
    EXPECT_EQ(link.queueCommand(mailbox::sendAndLog, "*idn?"), QueueOutcome::queued);
    EXPECT_EQ(link.queueCommand(mailbox::protRead), QueueOutcome::queued);
    // readMailbox only looks: it shows the oldest waiting code, and the takeCommand after it still
    // gets that command.
    EXPECT_EQ(link.readMailbox().code, mailbox::sendAndLog);
    link.takeCommand(c, t);
    EXPECT_EQ(c, mailbox::sendAndLog);
    EXPECT_EQ(t, "*idn?");
    link.takeCommand(c, t);
    EXPECT_EQ(c, mailbox::protRead);
    // t still held "*idn?" from the previous take, so this shows that a command without a text
    // clears the caller's string.
    EXPECT_EQ(t, "");
    EXPECT_EQ(link.readMailbox().code, mailbox::poll);
    // The queue is empty by now, so the pause alone turns the answer from poll to idle.
    link.setMeasurementPaused(true);
    link.takeCommand(c, t);
    EXPECT_EQ(c, mailbox::idle);
    EXPECT_EQ(link.readMailbox().code, mailbox::idle);
    EXPECT_TRUE(link.readMailbox().queue.empty());
}
