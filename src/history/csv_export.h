#pragma once
// The CSV texts of the history, of a measurement log read back and of the front
// panel's chart: the comment lines of an ExportHeading, a header line, then one
// line per point, the time in ISO 8601 with its UTC offset, numbers with a dot
// whatever the locale, LF line ends.

#include <QDateTime>
#include <QString>

#include <string>
#include <vector>

#include "history/export_heading.h"
#include "history/run_history.h"

namespace psu {

class LogHistory;

// "2026-12-16T11:05:00.250+01:00": milliseconds and the offset always present.
std::string isoTimeText(const QDateTime& time);
// Plain decimal with up to `decimals` places, trailing zeros dropped; "nan" never
// appears (an empty field stands for no value).
std::string csvNumber(double value, int decimals = 6);

// One line per bucket that holds samples: time (the bucket's start), then mean,
// min and max of voltage, current and power, and an empty event field; and one
// line per event in its place in time: the time, empty values, and the event's
// text in the last field. The heading's span is the samples' and events'.
std::string historyCsv(const RunHistory& history, ExportHeading heading);
std::string historyCsv(const RunHistory::Contents& history, ExportHeading heading);
// One line per bucket of the log that holds rows: the time of its first row, the
// highest maximum, mean of the means and lowest minimum of voltage and current,
// and the OR of the flag words (hex). Where rows lie further apart than a
// bucket spans, that is one line per row with its values as logged. The
// heading's span is the rows'.
std::string logCsv(const LogHistory& log, ExportHeading heading);
// The front panel's chart: point number, then the value of each series at it
// (empty where a series has no point there), under the heading as given.
std::string chartCsv(const std::vector<std::string>& seriesNames,
                     const std::vector<std::vector<std::pair<double, double>>>& seriesPoints,
                     const ExportHeading& heading);

}  // namespace psu
