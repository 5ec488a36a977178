/*
 * Holds commands between push() and pop() and puts them into words for the log. push() handles the
 * two kinds that may wait only once before it looks at the limit; queueFullText() builds on
 * commandLogText() to report a refusal.
 */
#include "link/command_queue.h"

#include <algorithm>

#include "link/scpi_text.h"

namespace psu {

QueueOutcome CommandQueue::push(QueuedCommand command) {
    if (command.code == mailbox::protRead &&
        std::any_of(commands_.begin(), commands_.end(),
                    [](const QueuedCommand& c) { return c.code == mailbox::protRead; }))
        return QueueOutcome::alreadyPending;
    // With A, S1, B waiting, pushing S2 leaves A, B, S2. Every insertion passes here, so at most
    // one set-point command waits and the first match is the only one.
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
    // Checked last because a replacement frees its own place: newer set-points still get in when
    // all 64 places are taken.
    if (commands_.size() >= capacity) return QueueOutcome::refused;
    commands_.push_back(std::move(command));
    return QueueOutcome::queued;
}

// On an empty queue, command is left untouched.
bool CommandQueue::pop(QueuedCommand& command) {
    if (commands_.empty()) return false;
    command = std::move(commands_.front());
    commands_.pop_front();
    return true;
}

// Uses text only for the two sending codes; an unlisted code such as 42 gives "command 42".
std::string commandLogText(int32_t code, const std::string& text) {
    switch (code) {
    case mailbox::sendText:
    case mailbox::sendAndLog:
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
        return "command " + std::to_string(code);
    }
}

std::string queueFullText(int32_t code, const std::string& text) {
    return "Command queue full (" + std::to_string(CommandQueue::capacity) +
           "), not sent: " + commandLogText(code, text);
}

}  // namespace psu
