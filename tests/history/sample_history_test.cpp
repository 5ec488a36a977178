// The bucketed history: what each bucket holds after merges, against the plain
// minimum, maximum and mean of the samples that fell into its span.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "history/sample_history.h"

using psu::SampleHistory;

namespace {

struct Sample {
    int64_t ms;
    double value;
};

struct ExpectedBucket {
    std::size_t index;
    uint32_t count;
    double min, max, mean;
};

struct StreamCase {
    const char* name;
    std::size_t capacity;
    int64_t spanMs;
    std::vector<Sample> samples;
    int64_t spanAfter;
    std::size_t bucketsAfter;
    std::vector<ExpectedBucket> expected;
};

}  // namespace

TEST(SampleHistory, StreamsGiveTheirBuckets) {
    const std::vector<StreamCase> cases = {
        {"one bucket", 4, 10, {{1000, 2.0}, {1005, 4.0}, {1009, 3.0}}, 10, 1, {{0, 3, 2.0, 4.0, 3.0}}},
        {"a gap stays empty",
         4,
         10,
         {{0, 1.0}, {35, 5.0}},
         10,
         4,
         {{0, 1, 1.0, 1.0, 1.0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 5.0, 5.0, 5.0}}},
        {"one merge",
         4,
         10,
         {{0, 1.0}, {10, 3.0}, {20, -2.0}, {30, 8.0}, {40, 6.0}},
         20,
         3,
         {{0, 2, 1.0, 3.0, 2.0}, {1, 2, -2.0, 8.0, 3.0}, {2, 1, 6.0, 6.0, 6.0}}},
        {"a late sample merges twice",
         4,
         10,
         {{0, 1.0}, {15, 2.0}, {150, 9.0}},
         40,
         4,
         {{0, 2, 1.0, 2.0, 1.5}, {1, 0, 0, 0, 0}, {3, 1, 9.0, 9.0, 9.0}}},
        {"time going back counts as the last time",
         4,
         10,
         {{100, 1.0}, {125, 2.0}, {110, 7.0}},
         10,
         3,
         {{0, 1, 1.0, 1.0, 1.0}, {1, 0, 0, 0, 0}, {2, 2, 2.0, 7.0, 4.5}}},
        {"odd capacity rounds up", 3, 10, {{0, 1.0}, {39, 2.0}}, 10, 4, {{3, 1, 2.0, 2.0, 2.0}}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        SampleHistory h(1, c.capacity, c.spanMs);
        for (const Sample& s : c.samples) h.add(s.ms, std::span(&s.value, 1));
        EXPECT_EQ(h.bucketSpanMs(), c.spanAfter);
        EXPECT_EQ(h.bucketCount(), c.bucketsAfter);
        EXPECT_EQ(h.originMs(), c.samples.front().ms);
        for (const ExpectedBucket& e : c.expected) {
            SCOPED_TRACE(e.index);
            ASSERT_LT(e.index, h.bucketCount());
            EXPECT_EQ(h.sampleCount(e.index), e.count);
            if (e.count == 0) continue;
            EXPECT_DOUBLE_EQ(h.stats(e.index, 0).min, e.min);
            EXPECT_DOUBLE_EQ(h.stats(e.index, 0).max, e.max);
            EXPECT_DOUBLE_EQ(h.mean(e.index, 0), e.mean);
        }
    }
}

// A week of reports every 250 ms into 1024 buckets: after many merges every bucket
// holds exactly the true minimum, maximum, mean and count of the samples whose
// time lies in its span, the time of the first and the OR of their flags, the
// spans tile the time axis, and one spike survives.
TEST(SampleHistory, AWeekOfSamplesKeepsTheTruthOfEveryBucket) {
    constexpr int64_t step = 250;
    constexpr int64_t week = 7LL * 24 * 3600 * 1000;
    constexpr std::size_t capacity = 1024;
    SampleHistory h(3, capacity, 100);
    const int64_t origin = 5'000'000;
    const int64_t spikeAt = origin + step * 800'000;
    auto value = [&](int64_t t, int s) {
        if (t == spikeAt && s == 1) return 40.0;
        return 10.0 * (s + 1) + std::sin(static_cast<double>(t) / 1e7);
    };
    auto flag = [&](int64_t t) { return 1u << ((t / step) % 29); };
    // The reference: plain statistics per final bucket, computed once the span is known.
    std::vector<int64_t> times;
    for (int64_t t = origin; t < origin + week; t += step) {
        // a pause in the link: no samples for an hour on day three
        if (t > origin + 3 * 86'400'000LL && t < origin + 3 * 86'400'000LL + 3'600'000LL) continue;
        times.push_back(t);
        const double v[3] = {value(t, 0), value(t, 1), value(t, 2)};
        h.add(t, v, flag(t));
    }
    const int64_t span = h.bucketSpanMs();
    EXPECT_EQ(span, 100LL << h.merges());
    EXPECT_LE(h.bucketCount(), capacity);
    EXPECT_GT(h.bucketCount(), capacity / 2);  // merged no more than needed
    EXPECT_LT(week / span, static_cast<int64_t>(capacity));

    std::vector<uint32_t> counts(h.bucketCount(), 0);
    std::vector<double> mins(h.bucketCount(), 1e9), maxs(h.bucketCount(), -1e9), sums(h.bucketCount(), 0);
    std::vector<uint32_t> flags(h.bucketCount(), 0);
    std::vector<int64_t> firsts(h.bucketCount(), -1);
    for (int64_t t : times) {
        const auto i = static_cast<std::size_t>((t - origin) / span);
        ASSERT_LT(i, h.bucketCount());
        const double v = value(t, 1);
        if (counts[i] == 0) firsts[i] = t;
        flags[i] |= flag(t);
        ++counts[i];
        mins[i] = std::min(mins[i], v);
        maxs[i] = std::max(maxs[i], v);
        sums[i] += v;
    }
    bool sawPause = false;
    for (std::size_t i = 0; i < h.bucketCount(); ++i) {
        ASSERT_EQ(h.bucketStartMs(i), origin + static_cast<int64_t>(i) * span);
        ASSERT_EQ(h.sampleCount(i), counts[i]) << i;
        if (counts[i] == 0) {
            sawPause = true;
            continue;
        }
        ASSERT_EQ(h.firstSampleMs(i), firsts[i]) << i;
        ASSERT_EQ(h.flags(i), flags[i]) << i;
        ASSERT_DOUBLE_EQ(h.stats(i, 1).min, mins[i]) << i;
        ASSERT_DOUBLE_EQ(h.stats(i, 1).max, maxs[i]) << i;
        ASSERT_NEAR(h.mean(i, 1), sums[i] / counts[i], 1e-9) << i;
        ASSERT_NEAR(h.mean(i, 0), 10.0 + std::sin(static_cast<double>(h.bucketStartMs(i)) / 1e7), 0.1);
    }
    EXPECT_TRUE(sawPause);  // an hour is longer than a bucket: the pause shows as a gap
    const auto spikeBucket = static_cast<std::size_t>((spikeAt - origin) / span);
    EXPECT_DOUBLE_EQ(h.stats(spikeBucket, 1).max, 40.0);
}

TEST(SampleHistory, ClearStartsAFreshOriginAndSpan) {
    SampleHistory h(1, 4, 10);
    const double v = 1.0;
    for (int64_t t = 0; t < 1000; t += 5) h.add(t, std::span(&v, 1));
    ASSERT_GT(h.merges(), 0);
    h.clear();
    EXPECT_TRUE(h.empty());
    EXPECT_EQ(h.bucketSpanMs(), 10);
    const double w = 2.0;
    h.add(5000, std::span(&w, 1));
    EXPECT_EQ(h.originMs(), 5000);
    EXPECT_EQ(h.bucketCount(), 1u);
    EXPECT_EQ(h.sampleCount(0), 1u);
    EXPECT_EQ(h.merges(), 0);
}
