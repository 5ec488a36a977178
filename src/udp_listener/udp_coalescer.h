#pragma once
// Merges the reports of datagrams that come faster than the window should take
// them: at most one report per interval reaches the window, showing the last
// datagram and, when others were merged into it, "(N more)". It holds one
// datagram's head whatever the rate, so a flood costs no memory. No clock of its
// own: the caller passes the time, so the tests need none.

#include <array>
#include <asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "udp_listener/udp_report.h"

namespace psu {

class UdpCoalescer {
public:
    // 50 ms: no more than 20 reports a second.
    static constexpr int64_t defaultIntervalMs = 50;

    explicit UdpCoalescer(int64_t intervalMs = defaultIntervalMs) : intervalMs_(intervalMs) {}

    // A datagram arrived; only its sender and first bytes are kept.
    void add(const asio::ip::address& sender, const uint8_t* data, std::size_t size);

    // The report to post at nowMs, if one is held and the interval since the last
    // one has passed: the first datagram after a quiet spell goes at once.
    std::optional<UdpReport> take(int64_t nowMs);

    // When take() will hand out the held report (at once when the interval has
    // passed); none while nothing is held.
    std::optional<int64_t> dueMs(int64_t nowMs) const;

    // Datagrams held for the next report.
    uint64_t held() const { return held_; }

private:
    int64_t intervalMs_;
    std::optional<int64_t> lastReportMs_;
    uint64_t held_ = 0;
    asio::ip::address sender_;
    std::array<uint8_t, 8> head_{};
    std::size_t headSize_ = 0;
};

// "<UDP ... [..]" of the last datagram, and " (N more)" when N others were merged.
std::string mergedReportText(const std::string& lastText, uint64_t merged);

}  // namespace psu
