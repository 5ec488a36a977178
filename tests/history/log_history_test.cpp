// A measurement log read back into buckets: years of rows in the memory of a
// few thousand buckets with the true extremes, the reading on a thread of its
// own, and a time axis whose ticks stay few whatever the span.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <thread>

#include "history/csv_export.h"
#include "history/history_chart_data.h"
#include "history/log_history.h"
#include "history/measurement_log_loader.h"
#include "support/file_bytes.h"

using namespace psu;

namespace {

const QByteArray header =
    ";File: \t/lab/run.time\r\n;Title: \tBench 2\r\n;IP Address: \t127.0.0.1\r\n"
    ";PSU IDN: \tDELTA SIM\r\n;PSU PUD: \t\r\n"
    ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";

// Waits for the loader with a generous deadline, looking every few milliseconds.
bool finishes(const MeasurementLogLoader& loader) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!loader.finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return loader.finished();
}

}  // namespace

// Two years of a row a minute: a million rows in no more buckets than the
// capacity, each merged bucket with the highest maximum, the lowest minimum, the
// mean of the means and the OR of the flags of the rows in its span; one spike
// survives, in the CSV as in the chart.
TEST(LogHistory, YearsOfRowsStayInTheirBucketsWithTheTruth) {
    LogHistory log;
    const int64_t start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone(0)).toMSecsSinceEpoch();
    constexpr int64_t minute = 60'000;
    constexpr int64_t rows = 2 * 365 * 24 * 60;
    const int64_t spike = rows / 3;
    double highest = 0, lowest = 1e9;
    for (int64_t i = 0; i < rows; ++i) {
        const double base = 10.0 + static_cast<double>(i % 100) / 100.0;
        const double max = i == spike ? 70.0 : base + 0.5;
        const double min = i == spike + 7 ? 0.25 : base - 0.5;
        highest = std::max(highest, max);
        lowest = std::min(lowest, min);
        log.addRow({start + i * minute, max, base, min, 1.5, 1.0, 0.5, i == spike ? 0x100u : (i % 2 ? 1u : 2u)});
    }
    // And rows written without samples, as older logs and as today's hold them:
    // counted, not kept.
    log.addRow({start + rows * minute, 0, 0, 1e7, 0, 0, 1e7, 0});
    const double none = std::nan("");
    log.addRow({start + rows * minute, 0, 0, none, 0, 0, none, 0});
    EXPECT_EQ(log.rowCount(), rows + 2);
    EXPECT_EQ(log.emptyRowCount(), 2);

    const SampleHistory& h = log.rows();
    EXPECT_LE(h.bucketCount(), LogHistory::bucketCapacity);
    EXPECT_GT(h.bucketCount(), LogHistory::bucketCapacity / 2);
    const int64_t span = h.bucketSpanMs();
    uint64_t counted = 0;
    double seenHigh = 0, seenLow = 1e9;
    for (std::size_t i = 0; i < h.bucketCount(); ++i) {
        if (h.sampleCount(i) == 0) continue;
        counted += h.sampleCount(i);
        // The rows of bucket i are those from its first one on, one a minute.
        const int64_t firstRow = (h.firstSampleMs(i) - start) / minute;
        ASSERT_EQ(h.firstSampleMs(i), start + firstRow * minute);
        ASSERT_GE(h.firstSampleMs(i), h.bucketStartMs(i));
        ASSERT_LT(h.firstSampleMs(i), h.bucketStartMs(i) + span);
        const bool holdsSpike = spike >= firstRow && spike < firstRow + h.sampleCount(i);
        EXPECT_EQ(h.flags(i), holdsSpike ? 0x103u : 3u) << i;
        seenHigh = std::max(seenHigh, h.stats(i, LogHistory::maxVolt).max);
        seenLow = std::min(seenLow, h.stats(i, LogHistory::minVolt).min);
        EXPECT_NEAR(h.mean(i, LogHistory::meanCurr), 1.0, 1e-9);
    }
    EXPECT_EQ(counted, static_cast<uint64_t>(rows));
    EXPECT_EQ(seenHigh, highest);
    EXPECT_EQ(seenLow, lowest);

    const HistoryChartData chart = chartDataOf(log, 600);
    ASSERT_EQ(chart.bands.size(), 2u);
    EXPECT_LE(chart.bands[0].timeMs.size(), 600u);
    EXPECT_EQ(*std::max_element(chart.bands[0].max.begin(), chart.bands[0].max.end()), 70.0);
    EXPECT_EQ(*std::min_element(chart.bands[0].min.begin(), chart.bands[0].min.end()), 0.25);
    const std::string csv = logCsv(log, {});
    // The four comment lines, the header line, a line per bucket.
    EXPECT_LE(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(LogHistory::bucketCapacity) + 5);
    EXPECT_NE(csv.find(",70,"), std::string::npos);
}

// The loader reads on its own thread and hands over the log with its header;
// a file it cannot read comes back as the reader's error; a loader dropped in
// the middle of a big file stops and goes.
TEST(MeasurementLogLoader, ReadsOnItsOwnThreadAndStopsWhenDropped) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray bytes = header;
    const QDateTime start(QDate(2026, 12, 14), QTime(8, 0), QTimeZone(0));
    for (int i = 1; i <= 100'000; ++i)
        bytes += start.addSecs(6 * i).toString("yyyy-MM-ddTHH:mm:ssZ").toLatin1() +
                 "\t12.50\t12.00\t11.50\t1.60\t1.50\t1.40\t0\r\n";
    const QString path = dir.filePath("big.txt");
    ASSERT_TRUE(psutest::writeBytes(path, bytes));

    MeasurementLogLoader loader(path, QLocale::c());
    ASSERT_TRUE(finishes(loader));
    EXPECT_EQ(loader.progress(), 1.0);
    MeasurementLogLoader::Result result = loader.takeResult();
    ASSERT_EQ(result.status, LogReadOutcome::Status::done) << result.error.text.toStdString();
    ASSERT_TRUE(result.log);
    EXPECT_EQ(result.log->rowCount(), 100'000);
    EXPECT_EQ(result.log->header.title, "Bench 2");
    EXPECT_EQ(result.log->rows().firstSampleMs(0), start.addSecs(6).toMSecsSinceEpoch());

    MeasurementLogLoader foreign(dir.filePath("missing.txt"));
    ASSERT_TRUE(finishes(foreign));
    const MeasurementLogLoader::Result refused = foreign.takeResult();
    EXPECT_EQ(refused.status, LogReadOutcome::Status::failed);
    EXPECT_FALSE(refused.log);
    EXPECT_TRUE(refused.error.text.contains("missing.txt"));

    // Dropped at once: the destructor cancels and waits for the thread.
    for (int i = 0; i < 5; ++i) {
        auto dropped = std::make_unique<MeasurementLogLoader>(path);
        dropped.reset();
    }
    MeasurementLogLoader cancelled(path);
    cancelled.cancel();
    ASSERT_TRUE(finishes(cancelled));
    const MeasurementLogLoader::Result cut = cancelled.takeResult();
    // It may have been done before the cancel came; a cancelled one hands no log over.
    if (cut.status == LogReadOutcome::Status::cancelled)
        EXPECT_FALSE(cut.log);
    else
        EXPECT_EQ(cut.status, LogReadOutcome::Status::done);
}

// However long the span, the time axis has at most nine ticks on round local
// times that enclose it; a log from 1970 to 2200 is no exception.
TEST(TimeAxisTicks, StayFewAndRoundWhateverTheSpan) {
    const int64_t t = QDateTime(QDate(2026, 12, 14), QTime(8, 3, 17), QTimeZone(0)).toMSecsSinceEpoch();
    const int64_t year1970 = QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone(0)).toMSecsSinceEpoch();
    const int64_t year2200 = QDateTime(QDate(2200, 12, 31), QTime(23, 59, 59), QTimeZone(0)).toMSecsSinceEpoch();
    const struct {
        const char* name;
        int64_t first, last, zone, step;  // step 0: a whole number of weeks
    } cases[] = {
        {"a minute", t, t + 60'000, 0, 10'000},
        {"an hour in UTC+1", t, t + 3'600'000, 3'600'000, 600'000},
        {"a day in UTC-5:30", t, t + 86'400'000, -19'800'000, 21'600'000},
        {"three weeks", t, t + 21 * 86'400'000LL, 0, 604'800'000},
        {"two years", t, t + 2 * 365 * 86'400'000LL, 3'600'000, 0},
        {"1970 to 2200", year1970, year2200, 3'600'000, 0},
        {"1970 to 2200 west of UTC", year1970 + 5 * 3'600'000, year2200, -5 * 3'600'000, 0},
        {"no span", t, t, 0, 10'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeAxisTicks ticks = timeAxisTicks(c.first, c.last, c.zone);
        EXPECT_LE(ticks.count, 9);
        EXPECT_GE(ticks.count, 2);
        EXPECT_LE(ticks.fromMs, c.first);
        EXPECT_GE(ticks.toMs, c.last);
        EXPECT_EQ(ticks.toMs - ticks.fromMs, static_cast<int64_t>(ticks.count - 1) * ticks.stepMs);
        if (c.step != 0)
            EXPECT_EQ(ticks.stepMs, c.step);
        else
            EXPECT_EQ(ticks.stepMs % 604'800'000, 0);
        EXPECT_EQ(((ticks.fromMs + c.zone) % ticks.stepMs + ticks.stepMs) % ticks.stepMs,
                  0);  // on the local clock's round time
    }
}
