/*
 * Merges bursts of datagrams into at most one report per interval: add keeps the newest sender and
 * data and counts, take builds the report once the interval has passed, and dueMs tells when to
 * call it.
 */
#include "udp_listener/udp_coalescer.h"

#include <algorithm>

namespace psu {

void UdpCoalescer::add(const asio::ip::address& sender, const uint8_t* data, std::size_t size) {
    sender_ = sender;
    headSize_ = std::min(size, head_.size());
    std::copy_n(data, headSize_, head_.begin());
    ++held_;
}

std::optional<UdpReport> UdpCoalescer::take(int64_t nowMs) {
    if (held_ == 0) return std::nullopt;
    // The first report never waits. Four held datagrams give the last one's text with " (3 more)".
    if (lastReportMs_ && nowMs - *lastReportMs_ < intervalMs_) return std::nullopt;
    UdpReport report = datagramReport(sender_.to_string(), head_.data(), headSize_);
    report.text = mergedReportText(report.text, held_ - 1);
    held_ = 0;
    lastReportMs_ = nowMs;
    return report;
}

std::optional<int64_t> UdpCoalescer::dueMs(int64_t nowMs) const {
    if (held_ == 0) return std::nullopt;
    if (!lastReportMs_) return nowMs;
    return std::max(nowMs, *lastReportMs_ + intervalMs_);
}

std::string mergedReportText(const std::string& lastText, uint64_t merged) {
    if (merged == 0) return lastText;
    return lastText + " (" + std::to_string(merged) + " more)";
}

}  // namespace psu
