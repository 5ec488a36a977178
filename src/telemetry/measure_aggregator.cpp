/*
 * Folds poll samples into running sums and extremes, one set per quantity, so memory use stays the
 * same however long the interval. Taking the summary also resets it.
 */
#include "telemetry/measure_aggregator.h"

#include <cmath>

namespace psu {

void MeasureAggregator::Column::add(double v) {
    if (!std::isfinite(v)) return;
    // The first finite value sets both extremes, because the zero defaults could otherwise win: a
    // lone 5.0 gives a minimum of 5.0, not 0.0.
    if (count == 0 || v < min) min = v;
    if (count == 0 || v > max) max = v;
    sum += v;
    ++count;
}

ColumnSummary MeasureAggregator::Column::summary() const {
    if (count == 0) return {};
    return {sum / double(count), min, max, count};
}

void MeasureAggregator::add(const PollSample& s) {
    voltage_.add(s.voltage);
    current_.add(s.current);
    power_.add(s.power);
    resistance_.add(s.resistance);
    last_ = s;
    ++samples_;
}

std::optional<MeasureSummary> MeasureAggregator::take() {
    if (samples_ == 0) return std::nullopt;
    MeasureSummary m;
    m.samples = samples_;
    m.voltage = voltage_.summary();
    m.current = current_.summary();
    m.power = power_.summary();
    m.resistance = resistance_.summary();
    m.last = last_;
    *this = MeasureAggregator();
    return m;
}

}  // namespace psu
