/*
 * Stores running statistics per time bucket in vectors sized once, and halves the time resolution
 * whenever a sample would fall past the end. add() finds the bucket from the distance to the
 * origin and calls mergePairs() until it fits. A bucket's first time and flags mean something only
 * while its count is above 0, so old values may stay there.
 */
#include "history/sample_history.h"

#include <algorithm>
#include <cassert>

namespace psu {

// The vectors are sized from seriesCount_ and capacity_, so those two must stay declared before
// them in the class.
SampleHistory::SampleHistory(int seriesCount, std::size_t capacity, int64_t initialSpanMs)
    : seriesCount_(std::max(seriesCount, 1)), capacity_(std::max<std::size_t>(2, capacity + (capacity % 2))),
      initialSpanMs_(std::max<int64_t>(initialSpanMs, 1)), spanMs_(initialSpanMs_),
      stats_(capacity_ * static_cast<std::size_t>(seriesCount_)), firstMs_(capacity_, 0), flags_(capacity_, 0) {}

void SampleHistory::clear() {
    std::fill(stats_.begin(), stats_.end(), RunningStats{});
    // Zero makes the next add() fix a new origin and last time.
    used_ = 0;
    merges_ = 0;
    spanMs_ = initialSpanMs_;
}

void SampleHistory::add(int64_t timeMs, std::span<const double> values, uint32_t flags) {
    assert(values.size() == static_cast<std::size_t>(seriesCount_));
    if (used_ == 0) {
        originMs_ = timeMs;
        lastMs_ = timeMs;
    }
    timeMs = std::max(timeMs, lastMs_);
    lastMs_ = timeMs;
    auto index = static_cast<std::size_t>((timeMs - originMs_) / spanMs_);
    // A long pause can take several merges: with 4 buckets of 100 ms, a sample at 1700 ms has
    // index 17, then 8, 4 and finally 2 at a span of 800 ms.
    while (index >= capacity_) {
        mergePairs();
        index = static_cast<std::size_t>((timeMs - originMs_) / spanMs_);
    }
    used_ = std::max(used_, index + 1);
    RunningStats* row = &stats_[index * static_cast<std::size_t>(seriesCount_)];
    // Must be read before the loop below adds to the row, or stale time and flags would be kept.
    const bool first = row[0].empty();
    for (int s = 0; s < seriesCount_; ++s) row[s].add(values[static_cast<std::size_t>(s)]);
    if (first) {
        firstMs_[index] = timeMs;
        flags_[index] = flags;
    } else {
        flags_[index] |= flags;
    }
}

void SampleHistory::mergePairs() {
    const auto n = static_cast<std::size_t>(seriesCount_);
    // Works in place: the target never lies beyond the pair being read, so no unread bucket is
    // overwritten.
    for (std::size_t to = 0; to < capacity_ / 2; ++to) {
        const std::size_t a = 2 * to, b = a + 1;
        const bool aHolds = sampleCount(a) != 0, bHolds = sampleCount(b) != 0;
        // The counts decide, since an empty bucket may still carry an old time or old flags.
        firstMs_[to] = aHolds ? firstMs_[a] : firstMs_[b];
        flags_[to] = (aHolds ? flags_[a] : 0) | (bHolds ? flags_[b] : 0);
        for (std::size_t s = 0; s < n; ++s) {
            RunningStats merged = stats_[a * n + s];
            merged.merge(stats_[b * n + s]);
            stats_[to * n + s] = merged;
        }
    }
    std::fill(stats_.begin() + static_cast<std::ptrdiff_t>(capacity_ / 2 * n), stats_.end(), RunningStats{});
    // Rounded up, because an odd last bucket still needs a place: 5 used become 3.
    used_ = (used_ + 1) / 2;
    spanMs_ *= 2;
    ++merges_;
}

}  // namespace psu
