#pragma once
// A history of samples of several series over time in constant memory. Time is
// cut into buckets of equal span; each keeps the count, minimum, maximum and sum
// of every series. When a sample falls past the last
// bucket, neighbouring pairs merge and each bucket covers twice the time, so a
// week of samples costs what a minute costs and a spike is never averaged away:
// its bucket's maximum keeps it at any zoom. Each bucket also keeps the time of
// its first sample and the OR of the samples' flag words.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "util/running_stats.h"

namespace psu {

class SampleHistory {
public:
    // capacity: the number of buckets (rounded up to an even number, at least 2);
    // initialSpanMs: the span of a bucket before the first merge.
    SampleHistory(int seriesCount, std::size_t capacity, int64_t initialSpanMs);

    // Adds one sample of every series (values.size() must be seriesCount()) taken
    // at timeMs of a monotonic clock. The first sample fixes the origin. A time
    // before the last one counts as the last one, so buckets never go back.
    void add(int64_t timeMs, std::span<const double> values, uint32_t flags = 0);
    // Forgets every sample; the next one fixes a new origin and the span starts again.
    void clear();

    int seriesCount() const { return seriesCount_; }
    std::size_t capacity() const { return capacity_; }
    int64_t bucketSpanMs() const { return spanMs_; }
    bool empty() const { return used_ == 0; }
    // Buckets from the first to the last that holds samples (empty ones between
    // stand for a pause: count 0).
    std::size_t bucketCount() const { return used_; }
    int64_t originMs() const { return originMs_; }
    // The time of the latest sample (as add() counted it); meaningful once not empty().
    int64_t lastSampleMs() const { return lastMs_; }
    // Start of bucket i, on the same clock as the samples.
    int64_t bucketStartMs(std::size_t i) const { return originMs_ + static_cast<int64_t>(i) * spanMs_; }
    // Every series of a bucket takes every sample: the first one's count is the bucket's.
    uint32_t sampleCount(std::size_t i) const { return static_cast<uint32_t>(stats(i, 0).count); }
    // Only meaningful where sampleCount(i) > 0.
    const RunningStats& stats(std::size_t i, int series) const {
        return stats_[i * static_cast<std::size_t>(seriesCount_) + static_cast<std::size_t>(series)];
    }
    double mean(std::size_t i, int series) const { return stats(i, series).mean(); }
    // The time of the first sample in bucket i, and the OR of its samples' flags.
    int64_t firstSampleMs(std::size_t i) const { return firstMs_[i]; }
    uint32_t flags(std::size_t i) const { return flags_[i]; }
    // How many times the buckets have merged since the origin was fixed.
    int merges() const { return merges_; }

private:
    void mergePairs();

    int seriesCount_;
    std::size_t capacity_;
    int64_t initialSpanMs_;
    int64_t spanMs_;
    int64_t originMs_ = 0;
    int64_t lastMs_ = 0;
    std::size_t used_ = 0;
    int merges_ = 0;
    std::vector<RunningStats> stats_;
    std::vector<int64_t> firstMs_;
    std::vector<uint32_t> flags_;
};

}  // namespace psu
