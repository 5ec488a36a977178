#pragma once
// What a history chart draws, taken from a live run or from a measurement log:
// for each quantity its mean line and min/max band over wall-clock time, and the
// marked events. Built once per redraw; the window only draws it.

#include <QString>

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
};

struct ChartEvent {
    int64_t timeMs = 0;
    QString text;
};

struct HistoryChartData {
    std::vector<ChartBand> bands;
    std::vector<ChartEvent> events;
};

HistoryChartData chartDataOf(const RunHistory& history);
// Voltage and current only: the log keeps no power.
HistoryChartData chartDataOf(const LogFileContents& log);

}  // namespace psu
