#pragma once
// The simulated supply itself: set-points, main output, user outputs and inputs,
// a resistive load, the status groups and the error queue. It turns one received
// line into at most one answer line and knows nothing about sockets or time, so
// tests can drive it line by line.

#include "scpi_command.h"
#include "status_registers.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace psusim {

struct ModelSettings {
    std::optional<std::string> identity;  // none: made from the ratings, see defaultIdentity
    std::string userData = "psusim user data";
    double voltMax = 70.0;
    double currMax = 24.0;
    double loadOhms = 10.0;
    unsigned userInputs = 0;
    // Measured voltage and current answered up to this share (percent) off their
    // value, uniformly and repeatably; 0: exact.
    double noisePercent = 0.0;
    // Faults: every answer field except the identity replaced by text that is no
    // number; answers to lines with a measurement padded to this many bytes.
    bool garbage = false;
    std::size_t longAnswer = 0;
    std::size_t identityBytes = 0;  // the identity padded to this many bytes
};

// "DELTA SIM,PS 70-24,SIM000001,psusim 1.0" for 70 V and 24 A.
std::string defaultIdentity(double voltMax, double currMax);

// The field that stands for a query the supply did not understand.
inline constexpr std::string_view unknownQueryAnswer = "ERR";
// The field that --garbage puts in place of every answer.
inline constexpr std::string_view garbageAnswer = "?!#";

class SupplyModel {
public:
    explicit SupplyModel(ModelSettings settings = {});

    // Carries out the commands of one line in order. A line that holds queries
    // gets their answers joined by ","; a line without one gets nothing.
    std::optional<std::string> handleLine(std::string_view line);

    // A protection trip: the causes latch in the protection condition, the
    // shutdown condition shows bit 0 and the output switches off. *CLS clears it.
    void trip(uint16_t causes = 1);

    double measuredVoltage() const;
    double measuredCurrent() const;

private:
    struct Command;
    static const Command* findCommand(const ScpiCommand& cmd);

    std::string runQuery(const ScpiCommand& cmd, bool& measurement);
    void runSet(const ScpiCommand& cmd);
    bool runStatus(const ScpiCommand& cmd, std::string* answer);
    void refreshStatus();
    void pushError(int code, std::string_view text);
    bool noParam(const ScpiCommand& cmd);
    void paramError(const ScpiCommand& cmd, int code, std::string_view text);
    std::optional<double> setpointParam(const ScpiCommand& cmd, std::string_view unit, double max);
    std::optional<std::string> limitQuery(const ScpiCommand& cmd, double value, double max);
    bool constantCurrent() const;
    uint8_t statusByte() const;
    double withNoise(double value);

    // Command handlers, named after what they serve.
    void reset(const ScpiCommand&);
    void clearStatus(const ScpiCommand&);
    void setServiceEnable(const ScpiCommand&);
    void setEventEnable(const ScpiCommand&);
    void operationComplete(const ScpiCommand&);
    void ignore(const ScpiCommand&) {}
    void setRemoteVoltage(const ScpiCommand&);
    void setRemoteCurrent(const ScpiCommand&);
    void setVoltage(const ScpiCommand&);
    void setCurrent(const ScpiCommand&);
    void setOutput(const ScpiCommand&);
    void setUserOutputs(const ScpiCommand&);
    void simTrip(const ScpiCommand&);
    void simUserInputs(const ScpiCommand&);
    void simLoad(const ScpiCommand&);
    void statusPreset(const ScpiCommand&);

    std::optional<std::string> identity(const ScpiCommand&);
    std::optional<std::string> userData(const ScpiCommand&);
    std::optional<std::string> operationCompleteQuery(const ScpiCommand&);
    std::optional<std::string> serviceEnable(const ScpiCommand&);
    std::optional<std::string> eventEnable(const ScpiCommand&);
    std::optional<std::string> eventStatus(const ScpiCommand&);
    std::optional<std::string> statusByteQuery(const ScpiCommand&);
    std::optional<std::string> selfTest(const ScpiCommand&);
    std::optional<std::string> nextError(const ScpiCommand&);
    std::optional<std::string> errorCount(const ScpiCommand&);
    std::optional<std::string> version(const ScpiCommand&);
    std::optional<std::string> interfaces(const ScpiCommand&);
    std::optional<std::string> remoteVoltage(const ScpiCommand&);
    std::optional<std::string> remoteCurrent(const ScpiCommand&);
    std::optional<std::string> voltage(const ScpiCommand&);
    std::optional<std::string> current(const ScpiCommand&);
    std::optional<std::string> voltageMax(const ScpiCommand&);
    std::optional<std::string> currentMax(const ScpiCommand&);
    std::optional<std::string> output(const ScpiCommand&);
    std::optional<std::string> measureVoltage(const ScpiCommand&);
    std::optional<std::string> measureCurrent(const ScpiCommand&);
    std::optional<std::string> measurePower(const ScpiCommand&);
    std::optional<std::string> userOutputs(const ScpiCommand&);
    std::optional<std::string> userInputs(const ScpiCommand&);
    std::optional<std::string> load(const ScpiCommand&);
    std::optional<std::string> echo(const ScpiCommand&);

    ModelSettings settings_;
    std::string identity_;
    double voltSet_ = 0;
    double currSet_ = 0;
    bool outputOn_ = false;
    uint8_t userOutputs_ = 0;
    unsigned userInputs_ = 0;
    double loadOhms_;
    bool remoteVoltage_ = false;
    bool remoteCurrent_ = false;
    uint16_t protection_ = 0;
    uint8_t serviceEnable_ = 0;
    uint8_t eventEnable_ = 0;
    uint8_t eventStatus_ = 0;
    std::deque<std::pair<int, std::string>> errors_;
    StatusRegisters status_;
    std::minstd_rand noise_{1};
};

}  // namespace psusim
