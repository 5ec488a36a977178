#pragma once
// How the link to the supply is doing: whether it is lost (and why, and since
// when), the answer times of the polls, time-outs, errors and reconnects. The
// client thread reports into it; the windows read a snapshot. It owns its lock.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace psu {

// No answer to any poll for this long: the link counts as lost.
inline constexpr int64_t silenceLimitMs = 5000;

// Why a link was lost, as the communication log says it after "Link lost: ".
std::string lostReasonText(std::error_code ec, bool sending);
std::string silenceReasonText();
// A connection whose supply did not answer "*IDN?" within timeoutMs: not identified.
std::string notIdentifiedReasonText(int32_t timeoutMs);

struct LinkHealthSnapshot {
    bool lost = false;
    int64_t lostSince = 0;       // tick of the loss, when lost
    std::string lostReason;      // the last reason given
    int64_t lastOutageMs = 0;    // how long the last loss lasted, once it has ended
    uint64_t pollAnswers = 0;    // since the program started
    int64_t lastAnswerUs = -1;   // the last poll's answer time; -1: none yet
    int64_t worstAnswerUs = -1;  // the worst of the current connection; -1: none yet
    uint64_t timeouts = 0;
    uint64_t errors = 0;
    uint64_t reconnects = 0;  // connections brought back by the reconnect
};

class LinkHealth {
public:
    // ---- Client thread --------------------------------------------------------
    // A new connection: its worst answer time starts afresh.
    void connectionStarted();
    // A poll was answered, sent at sentUs and answered at nowUs (microseconds).
    // Returns how long the link had been lost (ms) when this answer ends a loss.
    std::optional<int64_t> pollAnswered(int64_t sentUs, int64_t nowUs, int64_t nowTick);
    // A question (a poll, a marker, any other) that got no answer within the receive time-out.
    void answerTimedOut();
    void errorSeen();
    // True when this makes a working link lost (false when it was lost already;
    // the reason is updated either way).
    bool markLost(int64_t nowTick, const std::string& reason);

    // ---- Window thread --------------------------------------------------------
    void reconnected();
    LinkHealthSnapshot snapshot() const;

private:
    mutable std::mutex lock_;
    LinkHealthSnapshot s_;
};

// The communication window's health line. connected: a client thread is named;
// pollsPerSecond: answered polls over the last second.
std::string healthText(const LinkHealthSnapshot& h, bool connected, double pollsPerSecond);
// "Link restored after <N> s", and "; sequence resumed at <runTime>" when a
// sequence was running (runTime empty: none).
std::string restoredText(int64_t outageMs, const std::string& runTime);

// Whether a poll waiting since waitingSinceTick has gone unanswered too long.
inline bool silentTooLong(int64_t waitingSinceTick, int64_t nowTick) {
    return nowTick - waitingSinceTick >= silenceLimitMs;
}

}  // namespace psu
