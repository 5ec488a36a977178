#pragma once
// What the UDP listener reports: the texts for the communication log and the
// number for its status bar.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace psu {

// The port the listener binds on all local addresses.
constexpr uint16_t defaultUdpPort = 8462;
// The number of the start and bind-failure reports.
constexpr uint32_t udpNoticeNumber = 65535;

struct UdpReport {
    std::string text;     // for the log
    uint32_t number = 0;  // for the status bar
};

// Up to the first 8 bytes, two upper-case hex digits each, single blanks between.
std::string hexDump(const uint8_t* data, std::size_t size);
// Up to the first 4 bytes as one unsigned big-endian number; 0 for no bytes.
uint32_t leadingNumber(const uint8_t* data, std::size_t size);

UdpReport datagramReport(std::string_view senderAddress, const uint8_t* data, std::size_t size);
UdpReport startedReport();
UdpReport bindFailedReport(int errorCode);

}  // namespace psu
