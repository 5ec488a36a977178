/*
 * Runs the reconnect cycle from reported events and the times passed in. A loss leads to waiting,
 * the due try to trying, and a failure back to waiting until restored ends the cycle. Once
 * stopped, only userConnected leaves that state.
 */
#include "link/reconnect_policy.h"

#include <array>

namespace psu {

int64_t reconnectDelayMs(int attempt) {
    static constexpr std::array<int64_t, 5> firstWaits{1000, 2000, 4000, 8000, 15000};
    if (attempt < 1) attempt = 1;
    if (attempt <= static_cast<int>(firstWaits.size())) return firstWaits[static_cast<size_t>(attempt - 1)];
    return 30000;
}

void ReconnectPolicy::linkLost(int64_t now) {
    if (state_ == State::stopped) return;
    // A loss while a try is already under way is that try failing.
    if (reconnecting()) {
        attemptFailed(now);
        return;
    }
    // scheduleNext counts up before it looks up the wait, so a loss at 5000 makes try 1 due at
    // 6000.
    attempt_ = 0;
    scheduleNext(now);
}

void ReconnectPolicy::attemptFailed(int64_t now) {
    if (state_ == State::stopped) return;
    scheduleNext(now);
}

void ReconnectPolicy::attemptStarted() {
    // The guard keeps a start that arrives after stop from reviving the cycle.
    if (state_ == State::waiting) state_ = State::trying;
}

void ReconnectPolicy::restored() {
    if (state_ == State::stopped) return;
    state_ = State::idle;
    attempt_ = 0;
}

void ReconnectPolicy::stop() {
    state_ = State::stopped;
    attempt_ = 0;
}

void ReconnectPolicy::userConnected() {
    state_ = State::idle;
    attempt_ = 0;
}

std::optional<int64_t> ReconnectPolicy::nextAttemptAt() const {
    if (state_ != State::waiting) return std::nullopt;
    return nextAttemptAt_;
}

void ReconnectPolicy::scheduleNext(int64_t now) {
    ++attempt_;
    nextAttemptAt_ = now + reconnectDelayMs(attempt_);
    state_ = State::waiting;
}

}  // namespace psu
