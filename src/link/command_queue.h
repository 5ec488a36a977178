#pragma once
// The commands that the windows queue for the client thread, first in, first out.
// A supply that answers slowly must not cost a command: the queue keeps every
// command in the order it was queued, with two exceptions that lose nothing the
// supply needs. A new set-point command replaces one that is still waiting (the
// newer values are what the supply must get), and a protection read that is
// already waiting is not queued twice (the polls ask for it on every pass while the
// flag is set). The queue is bounded; a full queue refuses the new command and
// says so, so that a supply that has stopped answering cannot make it grow for ever.
// Lines of script clients (the control endpoint) wait here too, but only a few
// at a time, so that they never take the room the program's own commands need,
// and the client thread may pass them over for the program's commands.
// Not thread-safe on its own: LinkState guards it with its exchange lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/client_line.h"

namespace psu {

// What the client thread does in one pass: the commands of the mailbox
// (LinkState::queueCommand), and the poll or idle pass when none waits.
namespace mailbox {
enum Command : int32_t {
    poll = 0,
    sendText = 1,
    recvDiscard = 2,
    sendAndLog = 3,
    detailedOn = 4,
    detailedOff = 5,
    pulseBurst = 6,
    pulsingOn = 7,
    pulsingOff = 8,
    protRead = 9,
    clientLine = 10,  // a script client's line (QueuedCommand::clientLine), then a poll
    idle = 99,
};
}  // namespace mailbox

struct QueuedCommand {
    int32_t code = 0;                          // a mailbox command
    std::string text;                          // for the codes that send a text
    bool setpoints = false;                    // a set-point command: a newer one replaces it
    std::shared_ptr<ClientLine> clientLine{};  // with mailbox::clientLine

    bool operator==(const QueuedCommand&) const = default;
};

enum class QueueOutcome {
    queued,          // appended at the end
    replaced,        // appended at the end; the set-point command that was waiting is gone
    alreadyPending,  // a protection read is waiting already: nothing added
    refused,         // the queue is full: nothing added
};

class CommandQueue {
public:
    static constexpr std::size_t capacity = 64;
    // Client lines waiting at once, at most; the rest are refused.
    static constexpr std::size_t clientLineCapacity = 16;

    QueueOutcome push(QueuedCommand command);
    // The oldest command; false when there is none. Without clientLinesAllowed
    // the oldest that is not a client line (those keep their order and wait).
    bool pop(QueuedCommand& command, bool clientLinesAllowed = true);
    // Every client line, out of the queue (the link that would send them is gone).
    std::vector<std::shared_ptr<ClientLine>> takeClientLines();
    void clear() {
        commands_.clear();
        clientLines_ = 0;
    }
    std::size_t clientLines() const { return clientLines_; }

    bool empty() const { return commands_.empty(); }
    std::size_t size() const { return commands_.size(); }
    const std::deque<QueuedCommand>& commands() const { return commands_; }

private:
    std::deque<QueuedCommand> commands_;
    std::size_t clientLines_ = 0;
};

// What a queued command is, in words for the communication log: its text, or what
// the code does when it carries none.
std::string commandLogText(int32_t code, const std::string& text);
// The log line for a command that a full queue refused.
std::string queueFullText(int32_t code, const std::string& text);

}  // namespace psu
