#pragma once
// A line from a client of the control endpoint (a script) on its way to the
// supply. It waits in the command queue like the program's own commands and is
// sent by the client thread between polls; what became of it goes back through
// done, to that client alone. The line has been checked before it is queued:
// printable text, one line, allowed to change the supply or holding queries only.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace psu {

struct ClientLineOutcome {
    enum class Kind {
        sent,          // a line without a query went out; nothing comes back
        answered,      // its answer line is in answer
        timedOut,      // no answer within the receive time-out (the link resynchronises)
        notConnected,  // no connection took it: none was running, or it ended first
        linkLost,      // the connection broke while the line was on its way
    };
    Kind kind = Kind::sent;
    std::string answer;
};

struct ClientLine {
    std::string text;
    bool answered = false;  // holds a query: one answer line is read for it
    // Called once, from the thread that settles the line (the client thread,
    // mostly); must not block. A withdrawn line is dropped without a call.
    std::function<void(ClientLineOutcome)> done;
    // The endpoint has given up on the line (its client went, or it waited too
    // long): it is dropped unsent, so no late answer can be taken for another's.
    std::atomic<bool> withdrawn{false};
};

// Settles a line that never reached the supply; nothing when it was withdrawn.
inline void settleClientLine(ClientLine& line, ClientLineOutcome outcome) {
    if (line.withdrawn.load() || !line.done) return;
    line.done(std::move(outcome));
}

}  // namespace psu
