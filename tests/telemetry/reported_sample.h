#pragma once
// A poll pass with its readout values given as they are, for the telemetry's own
// tests: what the aggregator and the messages make of any value, beside what a
// pass taken from the link gives.

#include <cstdint>

#include "sequence/sample.h"

namespace telemetrytest {

inline psu::Sample reported(double volt, double curr, double power, double resistance, int32_t inputCondition,
                            int32_t shutdownCondition, int32_t protectionCondition, int32_t userOutputs) {
    psu::Sample s;
    s.measuredVoltage = volt;
    s.measuredCurrent = curr;
    s.reading = {volt, curr, power, resistance};
    s.inputCondition = inputCondition;
    s.shutdownCondition = shutdownCondition;
    s.protectionCondition = protectionCondition;
    s.sentUserOutputs = userOutputs;
    return s;
}

}  // namespace telemetrytest
