/*
 * Counts every log row but stores only those with samples.
 */
#include "history/log_history.h"

namespace psu {

LogHistory::LogHistory() : rows_(seriesCount, bucketCapacity, firstBucketSpanMs) {}

void LogHistory::addRow(const LogFileRow& row) {
    ++rowCount_;
    if (!row.hasSamples()) {
        ++emptyRowCount_;
        return;
    }
    // Must follow the order of the Series enum, by which readers pick their values.
    const double values[seriesCount] = {row.maxVolt, row.meanVolt, row.minVolt, row.maxCurr, row.meanCurr, row.minCurr};
    rows_.add(row.timeMs, values, row.flags);
}

}  // namespace psu
