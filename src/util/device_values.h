#pragma once
// Window-side device values: what the windows request of the supply and what it
// last reported. One instance, created by main() and handed down by reference.
// The values exchanged with the client thread live in the link state, which hands
// them out as a LinkSnapshot.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace psu {

class DeviceValues {
public:
    // Written by the session's thread (the run) and the windows' (the user).
    std::atomic<double> voltageSetpoint{0.0};  // V, voltage set-point
    std::atomic<double> currentSetpoint{0.0};  // A, current set-point
    std::atomic<bool> outputOn{false};         // main output requested on

    // The supply's texts, read by the handshake on the session's thread and shown
    // by the windows: each read or write is one piece.
    std::string identity() const { return read(identity_); }  // answer to "*IDN?"
    std::string userData() const { return read(userData_); }  // answer to "*PUD?"
    void setIdentity(std::string text) { write(identity_, std::move(text)); }
    void setUserData(std::string text) { write(userData_, std::move(text)); }

private:
    std::string read(const std::string& text) const {
        std::lock_guard<std::mutex> lock(textLock_);
        return text;
    }
    void write(std::string& text, std::string value) {
        std::lock_guard<std::mutex> lock(textLock_);
        text = std::move(value);
    }

    mutable std::mutex textLock_;
    std::string identity_;
    std::string userData_;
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
