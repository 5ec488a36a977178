#pragma once
// Window-side device values: what the windows request of the supply and what it
// last reported. One instance, created by main() and handed down by reference.
// The values exchanged with the client thread (measurements, conditions,
// runSeconds, the masks, sequenceRunning) are touched only under the link's exchLock.

#include <cstdint>
#include <string>

namespace psu {

struct DeviceValues {
    double voltageSetpoint = 0.0;  // V, voltage set-point
    double currentSetpoint = 0.0;  // A, current set-point
    bool outputOn = false;  // main output requested on
    int32_t outputMask = 0;  // requested user-output lines, bit 0 = line 1
    int32_t blinkMask = 0;  // lines that blink while the sequence runs
    bool sequenceRunning = false;
    int32_t runSeconds = 0;  // counted by the client thread while the sequence runs
    double measuredVoltage = 0.0;
    double measuredCurrent = 0.0;
    int32_t inputCondition = 0;  // "uinp:cond?"
    int32_t shutdownCondition = 0;  // "stat:oper:shut:cond?"
    int32_t protectionCondition = 0;  // "stat:oper:shut:prot:cond?"
    int32_t sentUserOutputs = 0;  // user-output value of the last poll, after blinking
    double maxVoltage = 0.0;  // the supply's limits, once per connection
    double maxCurrent = 0.0;
    std::string identity;  // answer to "*IDN?"
    std::string userData;  // answer to "*PUD?"
};

// Defaults stored when an answer does not parse.
constexpr double measDefault = -32000.0;
constexpr double limitDefault = -320000.0;
constexpr int32_t condDefault = 268435455;  // 0x0FFFFFFF

}  // namespace psu
