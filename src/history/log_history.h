#pragma once
// A measurement log read back, in the constant memory of a SampleHistory: rows
// are placed by their wall-clock time, and each bucket keeps the highest
// maximum, the lowest minimum and the mean of the means of its rows, the OR of
// their flag words and the time of its first row. A log of a few days keeps
// every row apart; a longer one merges neighbours as the live history does, so
// years of rows cost what a day costs.

#include <cstddef>
#include <cstdint>

#include "files/measurement_log_reader.h"
#include "history/sample_history.h"

namespace psu {

class LogHistory {
public:
    enum Series { maxVolt = 0, meanVolt, minVolt, maxCurr, meanCurr, minCurr };
    static constexpr int seriesCount = 6;
    // Rows 360 s apart stay apart while a bucket spans less: for 4096 buckets
    // from 1 s, a log of up to 12 days.
    static constexpr std::size_t bucketCapacity = 4096;
    static constexpr int64_t firstBucketSpanMs = 1000;

    LogHistory();

    // A row with no sample behind it (written with no connection) is counted, not
    // kept: it has nothing to show.
    void addRow(const LogFileRow& row);

    LogFileHeader header;
    // Milliseconds since the epoch (UTC). A row dated before the one above it
    // (a clock set back) counts as at that row's time.
    const SampleHistory& rows() const { return rows_; }
    int64_t rowCount() const { return rowCount_; }
    int64_t emptyRowCount() const { return emptyRowCount_; }

private:
    SampleHistory rows_;
    int64_t rowCount_ = 0;
    int64_t emptyRowCount_ = 0;
};

}  // namespace psu
