#include "telemetry/measure_aggregator.h"

#include <cmath>
#include <utility>

namespace psu {

namespace {

// A value that is not finite stays out of its own column only.
void addFinite(RunningStats& column, double v) {
    if (std::isfinite(v)) column.add(v);
}

}  // namespace

void MeasureAggregator::add(const PollSample& s) {
    addFinite(summary_.voltage, s.voltage);
    addFinite(summary_.current, s.current);
    addFinite(summary_.power, s.power);
    addFinite(summary_.resistance, s.resistance);
    summary_.last = s;
    ++summary_.samples;
}

std::optional<MeasureSummary> MeasureAggregator::take() {
    if (summary_.samples == 0) return std::nullopt;
    return std::exchange(summary_, MeasureSummary{});
}

}  // namespace psu
