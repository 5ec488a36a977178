#pragma once
// How a history chart labels its axes, whatever the zoom: value ticks on round
// numbers with as many decimals as their step needs, and a time format fine
// enough that no two ticks of the time axis read the same.

#include <QString>

#include <cstdint>

namespace psu {

// Ticks interval apart (1, 2, 2.5 or 5 times a power of ten), through anchor.
struct ValueAxisTicks {
    double interval = 1.0;
    // The first tick at or above the axis' minimum, raised by a billionth of the
    // interval: the chart reaches the other ticks by adding the interval, and the
    // sum that should be 0 must not land a hair below it and print as "-0.0".
    double anchor = 0.0;
    int decimals = 0;  // of every label: enough for the interval, no more

    // "%.<decimals>f": the chart's label format.
    QString labelFormat() const;
};

// The smallest round interval that cuts min..max into no more than maxIntervals
// (at least 1). A range that is empty or not finite gets interval 1 at its floor.
ValueAxisTicks valueAxisTicks(double min, double max, int maxIntervals);

// The date-time format of the time-axis labels for ticks stepMs apart from
// fromMs to toMs (milliseconds since the epoch), zoneFromMs and zoneToMs being
// the offsets from UTC at the two ends. The finest unit shown is no longer than
// the step: milliseconds under a second, seconds under a minute, minutes under
// a day, else the date alone. The date comes first once the span crosses
// midnight, with the year once it crosses new year; the zone's name follows
// the time where the offset changes within the span, so the hour the clock
// repeats in autumn reads apart.
QString timeAxisFormat(int64_t fromMs, int64_t toMs, int64_t stepMs, int64_t zoneFromMs, int64_t zoneToMs);

}  // namespace psu
