#pragma once
// What a history chart draws, taken from a live run or from a measurement log:
// for each quantity its mean line and min/max band over wall-clock time, and the
// marked events. Built once per redraw; the window only draws it.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "history/run_history.h"

namespace psu {

class LogHistory;

struct ChartBand {
    QString name;                 // "Voltage", "Current", "Power"
    QString unit;                 // "V", "A", "W"
    std::vector<int64_t> timeMs;  // milliseconds since the epoch (UTC)
    std::vector<double> mean, min, max;
    // Points further apart than this are not joined: a pause (a lost link, the
    // program stopped) shows as a gap. 0: always joined.
    int64_t gapMs = 0;
};

struct ChartEvent {
    int64_t timeMs = 0;
    QString text;
};

struct HistoryChartData {
    std::vector<ChartBand> bands;
    std::vector<ChartEvent> events;
    // The first and the last sample (or row) itself: the points stand for the
    // middle of what they merge.
    bool hasSamples = false;
    int64_t firstSampleMs = 0, lastSampleMs = 0;
};

// At most maxPoints points per quantity: neighbouring buckets are merged (their
// true minimum, maximum and mean), so a chart draws no more than its pixels show.
HistoryChartData chartDataOf(const RunHistory& history, std::size_t maxPoints = SIZE_MAX);
HistoryChartData chartDataOf(const RunHistory::Contents& history, std::size_t maxPoints = SIZE_MAX);
// Voltage and current only: the log keeps no power. A row comes every six
// minutes of run time, so only a pause longer than two rows is a gap.
HistoryChartData chartDataOf(const LogHistory& log, std::size_t maxPoints = SIZE_MAX);

// The ticks of a time axis from firstMs to lastMs: on round local times (zone:
// the offset from UTC in ms), the smallest step of 10 s to a week that needs
// no more than maxIntervals, or a whole number of weeks beyond that. However
// long the span, never more than maxIntervals + 1 ticks.
struct TimeAxisTicks {
    int64_t fromMs = 0, toMs = 0, stepMs = 0;
    int count = 0;
};
TimeAxisTicks timeAxisTicks(int64_t firstMs, int64_t lastMs, int64_t zoneMs, int maxIntervals = 8);

}  // namespace psu
