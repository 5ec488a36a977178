/*
 * Builds the text and number of each report the listener posts, either from a datagram's leading
 * bytes or from a start or bind-failure event. Nothing is kept between calls.
 */
#include "udp_listener/udp_report.h"

#include <algorithm>
#include <cstdio>

namespace psu {

std::string hexDump(const uint8_t* data, std::size_t size) {
    const std::size_t n = std::min<std::size_t>(size, 8);
    std::string dump;
    for (std::size_t i = 0; i < n; ++i) {
        // Two hex digits and the terminating NUL that snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(data[i]));
        if (!dump.empty()) dump += ' ';
        dump += digits;
    }
    return dump;
}

uint32_t leadingNumber(const uint8_t* data, std::size_t size) {
    const std::size_t n = std::min<std::size_t>(size, 4);
    uint32_t number = 0;
    // Four bytes at most, so the number cannot overflow 32 bits: 01 02 gives 1 * 256 + 2 = 258,
    // and a short datagram is not padded.
    for (std::size_t i = 0; i < n; ++i) number = number * 256u + data[i];
    return number;
}

UdpReport datagramReport(std::string_view senderAddress, const uint8_t* data, std::size_t size) {
    UdpReport report;
    report.text = "<UDP ";
    report.text += senderAddress;
    report.text += " [" + hexDump(data, size) + "]";
    report.number = leadingNumber(data, size);
    return report;
}

UdpReport startedReport() { return {"UDP listener started", udpNoticeNumber}; }

UdpReport bindFailedReport(int errorCode) {
    return {" UDP Bind failed with error code " + std::to_string(errorCode), udpNoticeNumber};
}

}  // namespace psu
