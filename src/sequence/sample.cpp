/*
 * Turns one snapshot of the link's values into a Sample. sampleOf classifies voltage and current
 * first and hands readingOf a 0 for each that has no value, while the raw answers travel on
 * unchanged beside the cleaned ones.
 */
#include "sequence/sample.h"

#include "util/device_values.h"

namespace psu {

Reading readingOf(double measuredVoltage, double measuredCurrent) {
    // Anything not above 0 counts as 0: negatives, NaN and -0 alike.
    const double v = measuredVoltage > 0.0 ? measuredVoltage : 0.0;
    const double i = measuredCurrent > 0.0 ? measuredCurrent : 0.0;
    // Both factors must be non-zero before dividing: 12 V at 2 A gives 24 W and 6 ohms, 12 V at 0
    // A gives a resistance of 0 instead of infinity.
    return {v, i, v * i, (v != 0.0 && i != 0.0) ? v / i : 0.0};
}

Sample sampleOf(const LinkSnapshot& values, int64_t tickMs) {
    Sample s;
    s.tickMs = tickMs;
    s.runSeconds = values.runSeconds;
    s.sequenceRunning = values.sequenceRunning;
    s.measuredVoltage = values.measuredVoltage;
    s.measuredCurrent = values.measuredCurrent;
    const ReadingKind volt = readingKind(values.measuredVoltage);
    const ReadingKind curr = readingKind(values.measuredCurrent);
    // Even when the cause is an overrange, power and resistance become notANumber: a voltage of
    // 9.9E37 reads "OVER", the two derived values "----".
    const ReadingKind derived =
        volt == ReadingKind::value && curr == ReadingKind::value ? ReadingKind::value : ReadingKind::notANumber;
    s.kinds = {volt, curr, derived, derived};
    // A reserved answer is no value: 0 for the chart, never 1e38 to scale to.
    s.reading = readingOf(volt == ReadingKind::value ? values.measuredVoltage : 0.0,
                          curr == ReadingKind::value ? values.measuredCurrent : 0.0);
    s.inputCondition = values.inputCondition;
    s.shutdownCondition = values.shutdownCondition;
    s.protectionCondition = values.protectionCondition;
    s.sentUserOutputs = values.sentUserOutputs;
    return s;
}

}  // namespace psu
