/*
 * Keeps the waiting commands in one deque and counts the client lines among them separately, so
 * their limit needs no search. push() decides whether a command is added, replaces another or is
 * turned away; pop() and takeClientLines() take entries out and must keep the count in step. The
 * two text functions word commands for the log.
 */
#include "link/command_queue.h"

#include <algorithm>

#include "link/scpi_text.h"

namespace psu {

// The order of the checks matters: a repeated protection read reports alreadyPending even when the
// queue is full, and a set-point replacement still gets in, since erasing the old one makes room.
QueueOutcome CommandQueue::push(QueuedCommand command) {
    if (command.code == mailbox::protRead &&
        std::any_of(commands_.begin(), commands_.end(),
                    [](const QueuedCommand& c) { return c.code == mailbox::protRead; }))
        return QueueOutcome::alreadyPending;
    if (command.setpoints) {
        // Dropped from where it waited and the new one put at the end, so the
        // requests that came after it still go out before the newest values.
        const auto waiting =
            std::find_if(commands_.begin(), commands_.end(), [](const QueuedCommand& c) { return c.setpoints; });
        if (waiting != commands_.end()) {
            commands_.erase(waiting);
            commands_.push_back(std::move(command));
            return QueueOutcome::replaced;
        }
    }
    if (commands_.size() >= capacity) return QueueOutcome::refused;
    if (command.clientLine) {
        // Client lines stop at 16 even with 48 places free. The count rises only after both limits
        // are passed, so a refused line leaves it unchanged.
        if (clientLines_ >= clientLineCapacity) return QueueOutcome::refused;
        ++clientLines_;
    }
    commands_.push_back(std::move(command));
    return QueueOutcome::queued;
}

bool CommandQueue::pop(QueuedCommand& command, bool clientLinesAllowed) {
    auto next = commands_.begin();
    // With client line A, program command B and client line C waiting, this takes B and leaves A
    // before C.
    if (!clientLinesAllowed)
        next = std::find_if(commands_.begin(), commands_.end(), [](const QueuedCommand& c) { return !c.clientLine; });
    if (next == commands_.end()) return false;
    // Moved out first, because the erase invalidates the iterator.
    command = std::move(*next);
    commands_.erase(next);
    if (command.clientLine) --clientLines_;
    return true;
}

// Hands the lines to the caller without calling their done; the other commands stay in order.
std::vector<std::shared_ptr<ClientLine>> CommandQueue::takeClientLines() {
    std::vector<std::shared_ptr<ClientLine>> lines;
    for (auto it = commands_.begin(); it != commands_.end();) {
        if (it->clientLine) {
            lines.push_back(std::move(it->clientLine));
            // erase() returns the entry after the removed one, so the iterator must not be
            // advanced again here.
            it = commands_.erase(it);
        } else {
            ++it;
        }
    }
    clientLines_ = 0;
    return lines;
}

std::string commandLogText(int32_t code, const std::string& text) {
    switch (code) {
    case mailbox::sendText:
    case mailbox::sendAndLog:
    case mailbox::clientLine:
        return text;
    case mailbox::protRead:
        return std::string(scpi::protQuery);
    case mailbox::pulseBurst:
        return "pulse burst";
    case mailbox::detailedOn:
        return "detailed logging on";
    case mailbox::detailedOff:
        return "detailed logging off";
    case mailbox::pulsingOn:
        return "pulsing on";
    case mailbox::pulsingOff:
        return "pulsing off";
    case mailbox::poll:
        return "poll";
    case mailbox::idle:
        return "idle";
    case mailbox::recvDiscard:
        return "read one line";
    default:
        // An unlisted code is logged by number, for example "command 42".
        return "command " + std::to_string(code);
    }
}

// A refused pulsingOn reads "Command queue full (64), not sent: pulsing on".
std::string queueFullText(int32_t code, const std::string& text) {
    return "Command queue full (" + std::to_string(CommandQueue::capacity) +
           "), not sent: " + commandLogText(code, text);
}

}  // namespace psu
