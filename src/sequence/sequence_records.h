#pragma once
// The sequence as records: six output channels and up to 50 U/I curve steps.
// Index 0 is channel 1 / step 1 throughout.

#include <array>
#include <cstdint>

namespace psu {

constexpr int channelCount = 6;
constexpr int maxCurveSteps = 50;

struct ChannelTiming {
    int32_t state = 0;      // -2 done, -1 disabled, 0 OFF phase, 1 ON phase
    int32_t phaseLeft = 0;  // s left in the current phase
    int32_t onTime = 0;     // s; -3 when the text was not a duration
    int32_t offTime = 0;
    int32_t blink = 0;     // 1 = "Blink", -1 = "Light"
    bool active = false;   // takes part in the sequence
    int32_t total = 0;     // lifetime in s
    int32_t usedTime = 0;  // run time already charged against total
};

struct CurveStep {
    double voltage = 0.0;  // V
    double current = 0.0;  // A
    int32_t duration = 0;  // s; -3 when the text was not a duration
    int32_t stepLeft = 0;  // s left while the step is current
};

struct SequenceRecords {
    std::array<ChannelTiming, channelCount> channelTimings{};
    std::array<CurveStep, maxCurveSteps> curveSteps{};
    // Set by the first evaluation: from then on the Total cell of a channel in its
    // cycle shows the lifetime left, not the configured lifetime.
    bool evaluated = false;
};

}  // namespace psu
