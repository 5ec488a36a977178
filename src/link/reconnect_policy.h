#pragma once
// When to try to connect again after the link to the supply was lost. A small
// state machine: it is told what happened and the time, and answers when the next
// try is due. It owns no clock and no socket, so it is tested without either.

#include <cstdint>
#include <optional>

namespace psu {

// The wait before try number `attempt` (1 for the first): 1, 2, 4, 8 and 15 s,
// then every 30 s for as long as it takes.
int64_t reconnectDelayMs(int attempt);

class ReconnectPolicy {
public:
    enum class State {
        idle,     // connected, or nothing to reconnect
        waiting,  // a try is due at nextAttemptAt()
        trying,   // a try is under way
        stopped,  // the user's Disconnect, the close or a refused supply: no more tries
    };

    // The link of a working connection was lost at now: the first try is due after
    // the first wait. Nothing while stopped.
    void linkLost(int64_t now);
    // The try under way failed at now (no connection, or lost again before the
    // supply answered a poll): the next one comes after the next wait.
    void attemptFailed(int64_t now);
    // The try that is due now begins.
    void attemptStarted();
    // The supply answers polls again: the waits start from the first one next time.
    void restored();
    // Final until the user connects again.
    void stop();
    // The user's own Connect: the policy may act again.
    void userConnected();

    bool due(int64_t now) const { return state_ == State::waiting && now >= nextAttemptAt_; }
    State state() const { return state_; }
    // Inside a reconnect cycle: between a loss and the supply's next answer.
    bool reconnecting() const { return state_ == State::waiting || state_ == State::trying; }
    std::optional<int64_t> nextAttemptAt() const;
    // The number of the try that is due or under way (1 for the first).
    int attempt() const { return attempt_; }

private:
    void scheduleNext(int64_t now);

    State state_ = State::idle;
    int attempt_ = 0;
    int64_t nextAttemptAt_ = 0;
};

}  // namespace psu
