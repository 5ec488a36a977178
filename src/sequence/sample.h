#pragma once
// One poll pass as every part of the program sees it: taken once, from one
// snapshot of the link's values, and handed on to the readouts, the statistics,
// the chart, the history, the measurement log and the telemetry alike, so that
// none of them shows a value the others did not get.

#include <cstdint>

#include "sequence/reading_kind.h"

namespace psu {

struct LinkSnapshot;

// The four readout values: V and I with negatives and NaN taken as 0,
// P = V × I, R = V / I (0 when either is 0).
struct Reading {
    double volt = 0.0;
    double curr = 0.0;
    double power = 0.0;
    double resistance = 0.0;
};

Reading readingOf(double measuredVoltage, double measuredCurrent);

// What each readout shows: a value, or the marker of a reserved answer. Power and
// resistance have no value when voltage or current has none.
struct ReadoutKinds {
    ReadingKind volt = ReadingKind::value;
    ReadingKind curr = ReadingKind::value;
    ReadingKind power = ReadingKind::value;
    ReadingKind resistance = ReadingKind::value;

    // Both measurements have a value: the pass counts in the statistics and the history.
    bool measured() const { return volt == ReadingKind::value && curr == ReadingKind::value; }
};

struct Sample {
    int64_t tickMs = 0;  // the monotonic clock (tickCount) when the pass was taken
    int32_t runSeconds = 0;
    bool sequenceRunning = false;
    // As the supply answered: reserved answers and the default of an answer that did not parse included.
    double measuredVoltage = 0.0;
    double measuredCurrent = 0.0;
    Reading reading;  // as the readouts show it; 0 where a kind has no value
    ReadoutKinds kinds;
    int32_t inputCondition = 0;       // "uinp:cond?"
    int32_t shutdownCondition = 0;    // "stat:oper:shut:cond?"
    int32_t protectionCondition = 0;  // "stat:oper:shut:prot:cond?"
    int32_t sentUserOutputs = 0;      // the user outputs the poll set, after blinking
};

// The pass of values, taken at tickMs.
Sample sampleOf(const LinkSnapshot& values, int64_t tickMs = 0);

}  // namespace psu
