/*
 * Keeps the link's counters, answer times and loss state under one mutex, and turns them into the
 * texts shown to the user. markLost opens a loss and stores its tick; the next pollAnswered closes
 * it and hands back the outage length, so a loss is announced once at each end. snapshot copies
 * the whole record under the lock, and healthText works on such a copy without locking.
 */
#include "link/link_health.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <asio/error.hpp>

namespace psu {

std::string lostReasonText(std::error_code ec, bool sending) {
    if (ec == asio::error::eof) return "the supply closed the connection";
    if (ec == std::errc::connection_reset) return "the supply reset the connection";
    return std::string(sending ? "send error " : "receive error ") + std::to_string(ec.value()) + " " + ec.message();
}

std::string silenceReasonText() { return "no answer for " + std::to_string(silenceLimitMs / 1000) + " s"; }

std::string notIdentifiedReasonText(int32_t timeoutMs) {
    return "no answer to *IDN? within " + std::to_string(timeoutMs) + " ms";
}

namespace {
// Negative is the "none yet" mark and shows as a dash; 12345 us shows as "12.3 ms".
std::string millis(int64_t us) {
    if (us < 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f ms", static_cast<double>(us) / 1000.0);
    return buf;
}
}  // namespace

std::string healthText(const LinkHealthSnapshot& h, bool connected, double pollsPerSecond) {
    std::string head;
    if (h.lost)
        head = "Link lost";
    else if (!connected)
        head = "Not connected";
    else
        head = "Polls/s " + std::to_string(static_cast<long>(pollsPerSecond + 0.5)) + "   Answer: last " +
               millis(h.lastAnswerUs) + ", worst " + millis(h.worstAnswerUs);
    return head + "   Time-outs " + std::to_string(h.timeouts) + "   Errors " + std::to_string(h.errors) +
           "   Reconnects " + std::to_string(h.reconnects);
}

std::string restoredText(int64_t outageMs, const std::string& runTime) {
    // Rounds to whole seconds, with a negative outage counted as 0: 1499 ms gives 1 s, 1500 ms
    // gives 2 s.
    std::string text = "Link restored after " + std::to_string((std::max<int64_t>(0, outageMs) + 500) / 1000) + " s";
    if (!runTime.empty()) text += "; sequence resumed at " + runTime;
    return text;
}

void LinkHealth::connectionStarted() {
    std::lock_guard<std::mutex> lock(lock_);
    // A loss stays open across the new connection: only an answered poll ends it.
    s_.worstAnswerUs = -1;
}

std::optional<int64_t> LinkHealth::pollAnswered(int64_t sentUs, int64_t nowUs, int64_t nowTick) {
    std::lock_guard<std::mutex> lock(lock_);
    ++s_.pollAnswers;
    // The clamp keeps a clock difference below zero from being stored as the -1 that means no
    // answer yet.
    s_.lastAnswerUs = std::max<int64_t>(0, nowUs - sentUs);
    s_.worstAnswerUs = std::max(s_.worstAnswerUs, s_.lastAnswerUs);
    if (!s_.lost) return std::nullopt;
    s_.lost = false;
    s_.lastOutageMs = nowTick - s_.lostSince;
    return s_.lastOutageMs;
}

void LinkHealth::answerTimedOut() {
    std::lock_guard<std::mutex> lock(lock_);
    ++s_.timeouts;
}

void LinkHealth::errorSeen() {
    std::lock_guard<std::mutex> lock(lock_);
    ++s_.errors;
}

bool LinkHealth::markLost(int64_t nowTick, const std::string& reason) {
    std::lock_guard<std::mutex> lock(lock_);
    // Stored before the early return, so a later reason replaces the first while lostSince keeps
    // the tick at which the outage began.
    s_.lostReason = reason;
    if (s_.lost) return false;
    s_.lost = true;
    s_.lostSince = nowTick;
    return true;
}

void LinkHealth::reconnected() {
    std::lock_guard<std::mutex> lock(lock_);
    ++s_.reconnects;
}

LinkHealthSnapshot LinkHealth::snapshot() const {
    std::lock_guard<std::mutex> lock(lock_);
    return s_;
}

}  // namespace psu
