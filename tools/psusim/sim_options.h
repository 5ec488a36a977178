#pragma once
// The command line of psusim.

#include "supply_model.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace psusim {

struct UdpSendOptions {
    std::string host;
    uint16_t port = 0;
    std::vector<uint8_t> payload;
    unsigned long count = 1;
    std::chrono::milliseconds interval{0};
    unsigned long rate = 0;  // datagrams a second; 0: paced by interval
};

// From connection `from` on (the first is 1), another supply stands at the
// address: fresh from power-on, it answers "*IDN?" with `identity`.
struct IdentitySwap {
    unsigned long from = 1;
    std::string identity;
};

// The identity that connection number `connection` finds, when a swap begins
// with it (a later swap of the same number wins); nothing otherwise.
std::optional<std::string> swapAtConnection(const std::vector<IdentitySwap>& swaps, unsigned long connection);

struct SimOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 8462;
    std::string recordPath;  // empty: no record
    std::chrono::milliseconds delay{0};
    bool silent = false;
    unsigned long resetAfter = 0;  // 0: never
    std::string lineEnd = "\r\n";
    long tripAfterMs = -1;  // < 0: no timed trip
    unsigned long delayFrom = 1;
    unsigned long endlessFrom = 0;     // 0: never
    unsigned long maxConnections = 0;  // 0: no limit
    long stallAfterMs = -1;            // < 0: never stalls
    long stallMs = -1;                 // < 0: a stall lasts as long as the connection
    long resetEveryMs = -1;            // < 0: connections are never reset by time
    bool verbose = false;
    bool help = false;
    ModelSettings model;
    // In the order given.
    std::vector<IdentitySwap> identitySwaps;
    std::optional<UdpSendOptions> udp;
};

struct ParsedOptions {
    SimOptions options;
    std::string error;  // not empty: the command line is wrong
};

ParsedOptions parseOptions(int argc, char** argv);
std::string usageText();

}  // namespace psusim
