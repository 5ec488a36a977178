#pragma once
// What a history chart draws, taken from a live run or from a measurement log:
// for each quantity its mean line and min/max band over wall-clock time, and the
// marked events. Built once per redraw; the window only draws it.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace psu {

class RunHistory;
struct LogFileContents;

struct ChartBand {
    QString name;  // "Voltage", "Current", "Power"
    QString unit;  // "V", "A", "W"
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
};

// At most maxPoints points per quantity: neighbouring buckets are merged (their
// true minimum, maximum and mean), so a chart draws no more than its pixels show.
HistoryChartData chartDataOf(const RunHistory& history, std::size_t maxPoints = SIZE_MAX);
// Voltage and current only: the log keeps no power.
HistoryChartData chartDataOf(const LogFileContents& log);

}  // namespace psu
