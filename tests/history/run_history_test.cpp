// The run's history is fed on the session's thread and drawn on the window's:
// whatever a reader gets is the contents of one moment, never a history half
// way through a merge of its buckets.

#include "history/run_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

#include "history/csv_export.h"
#include "history/history_chart_data.h"

namespace {

using psu::RunHistory;

TEST(RunHistory, ReadersSeeWholeMomentsWhileItIsFed) {
    RunHistory history;
    const QDateTime start(QDate(2026, 12, 16), QTime(8, 0));
    // Enough reports 10 ms apart to merge the buckets several times.
    constexpr int reports = 200'000;
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        for (int i = 0; i < reports; ++i) {
            history.addReport(int64_t{10} * i, start, 12.0, 1.5);
            if (i % 1000 == 0) history.addEvent(int64_t{10} * i, start, QStringLiteral("mark"));
        }
        fed = true;
    });
    // Joined however the checks below end.
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{feeder};
    uint64_t lastCount = 0;
    while (!fed) {
        const uint64_t revision = history.revision();
        const auto [count, events] = history.read([](const RunHistory::Contents& c) {
            uint64_t n = 0;
            for (std::size_t i = 0; i < c.samples().bucketCount(); ++i) n += c.samples().sampleCount(i);
            return std::pair{n, c.events().size()};
        });
        // Every report counted once, in a moment no earlier than the last one read.
        ASSERT_GE(count, lastCount);
        ASSERT_LE(count, static_cast<uint64_t>(reports));
        ASSERT_LE(events, RunHistory::eventCapacity);
        ASSERT_GE(history.revision(), revision);
        lastCount = count;
        // A bucket read half merged would show a mean apart from its constant value.
        const psu::HistoryChartData data = psu::chartDataOf(history, 300);
        ASSERT_EQ(data.bands.size(), 3u);
        const double expected[] = {12.0, 1.5, 18.0};
        for (std::size_t b = 0; b < data.bands.size(); ++b) {
            const psu::ChartBand& band = data.bands[b];
            ASSERT_LE(band.timeMs.size(), 300u);
            for (std::size_t i = 0; i < band.timeMs.size(); ++i) {
                ASSERT_DOUBLE_EQ(band.mean[i], expected[b]);
                ASSERT_EQ(band.min[i], expected[b]);
                ASSERT_EQ(band.max[i], expected[b]);
                if (i > 0) {
                    ASSERT_LT(band.timeMs[i - 1], band.timeMs[i]);
                }
            }
        }
    }
    feeder.join();
    uint64_t total = 0;
    const psu::SampleHistory samples = history.samples();
    for (std::size_t i = 0; i < samples.bucketCount(); ++i) total += samples.sampleCount(i);
    EXPECT_EQ(total, static_cast<uint64_t>(reports));
    EXPECT_GT(samples.merges(), 2);
    EXPECT_EQ(history.events().size(), static_cast<std::size_t>(reports / 1000));
    EXPECT_FALSE(psu::historyCsv(history, {}).empty());
}

}  // namespace
