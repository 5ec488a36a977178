#pragma once
// Window-side device values: what the windows request of the supply and what it
// last reported. One instance, created by main() and handed down by reference.
// The values exchanged with the client thread live in the link state, which hands
// them out as a LinkSnapshot.

#include <atomic>
#include <cstdint>
#include <string>

namespace psu {

struct DeviceValues {
    // Written by the session's thread (the run) and the windows' (the user).
    std::atomic<double> voltageSetpoint{0.0};  // V, voltage set-point
    std::atomic<double> currentSetpoint{0.0};  // A, current set-point
    std::atomic<bool> outputOn{false};         // main output requested on
    std::string identity;                      // answer to "*IDN?"
    std::string userData;                      // answer to "*PUD?"
};

// The windows' copy of the values they exchange with the client thread: the masks
// and sequenceRunning go to the thread, the rest comes back from it. Always copied
// as one piece, so a measured pair is never seen half-updated.
struct LinkSnapshot {
    int32_t outputMask = 0;  // requested user-output lines, bit 0 = line 1
    int32_t blinkMask = 0;   // lines that blink while the sequence runs
    bool sequenceRunning = false;
    int32_t runSeconds = 0;  // counted by the client thread while the sequence runs
    double measuredVoltage = 0.0;
    double measuredCurrent = 0.0;
    int32_t inputCondition = 0;       // "uinp:cond?"
    int32_t shutdownCondition = 0;    // "stat:oper:shut:cond?"
    int32_t protectionCondition = 0;  // "stat:oper:shut:prot:cond?"
    int32_t sentUserOutputs = 0;      // user-output value of the last poll, after blinking
    double maxVoltage = 0.0;          // the supply's limits, once per connection
    double maxCurrent = 0.0;
};

// Defaults stored when an answer does not parse.
constexpr double measDefault = -32000.0;
constexpr double limitDefault = -320000.0;
constexpr int32_t condDefault = 268435455;  // 0x0FFFFFFF

}  // namespace psu
