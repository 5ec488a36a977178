/*
 * Gathers passes into one running summary until it is taken, which starts the next from empty; no
 * lock is held here.
 */
#include "telemetry/measure_aggregator.h"

#include <cmath>
#include <utility>

#include "util/device_values.h"

namespace psu {

namespace {

void addFinite(RunningStats& column, bool hasValue, double v) {
    if (hasValue && std::isfinite(v)) column.add(v);
}

}  // namespace

void MeasureAggregator::add(const Sample& s) {
    // An answer that did not parse left its default, which is no measurement.
    const bool volt = s.kinds.volt == ReadingKind::value && s.measuredVoltage != measDefault;
    const bool curr = s.kinds.curr == ReadingKind::value && s.measuredCurrent != measDefault;
    addFinite(summary_.voltage, volt, s.reading.volt);
    addFinite(summary_.current, curr, s.reading.curr);
    // Both derive from the pair: a pass with only a voltage counts for voltage, not here.
    addFinite(summary_.power, volt && curr, s.reading.power);
    addFinite(summary_.resistance, volt && curr, s.reading.resistance);
    summary_.last = s;
    // Counts passes without a usable reading too, so a taken summary can have empty columns.
    ++summary_.samples;
}

std::optional<MeasureSummary> MeasureAggregator::take() {
    if (summary_.samples == 0) return std::nullopt;
    return std::exchange(summary_, MeasureSummary{});
}

}  // namespace psu
