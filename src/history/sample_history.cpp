/*
 * Folds timed samples into a fixed row of buckets, held as parallel vectors that share one bucket
 * index. add() turns a time into an index, calls mergePairs() until that index fits, then updates
 * the bucket. A count of zero means the bucket's other fields are stale.
 */
#include "history/sample_history.h"

#include <algorithm>
#include <cassert>

namespace psu {

// An even capacity gives every bucket a partner in mergePairs(): 5 becomes 6, and 0 becomes 2.
SampleHistory::SampleHistory(int seriesCount, std::size_t capacity, int64_t initialSpanMs)
    : seriesCount_(std::max(seriesCount, 1)), capacity_(std::max<std::size_t>(2, capacity + (capacity % 2))),
      initialSpanMs_(std::max<int64_t>(initialSpanMs, 1)), spanMs_(initialSpanMs_), counts_(capacity_, 0),
      stats_(capacity_ * static_cast<std::size_t>(seriesCount_)), firstMs_(capacity_, 0), flags_(capacity_, 0) {}

void SampleHistory::clear() {
    std::fill(counts_.begin(), counts_.end(), 0u);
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
    // Keeps the difference from the origin non-negative, so the cast to an unsigned index cannot
    // wrap.
    timeMs = std::max(timeMs, lastMs_);
    lastMs_ = timeMs;
    auto index = static_cast<std::size_t>((timeMs - originMs_) / spanMs_);
    // With capacity 4, span 10 and origin 0, a sample at 45 gives index 4; one merge doubles the
    // span to 20 and the index becomes 2.
    while (index >= capacity_) {
        mergePairs();
        index = static_cast<std::size_t>((timeMs - originMs_) / spanMs_);
    }
    used_ = std::max(used_, index + 1);
    SeriesStats* row = &stats_[index * static_cast<std::size_t>(seriesCount_)];
    const bool first = counts_[index] == 0;
    for (int s = 0; s < seriesCount_; ++s) {
        const double v = values[static_cast<std::size_t>(s)];
        SeriesStats& st = row[s];
        if (first) {
            st = {v, v, v};
        } else {
            st.min = std::min(st.min, v);
            st.max = std::max(st.max, v);
            st.sum += v;
        }
    }
    if (first) {
        firstMs_[index] = timeMs;
        flags_[index] = flags;
    } else {
        flags_[index] |= flags;
    }
    ++counts_[index];
}

void SampleHistory::mergePairs() {
    const auto n = static_cast<std::size_t>(seriesCount_);
    for (std::size_t to = 0; to < capacity_ / 2; ++to) {
        const std::size_t a = 2 * to, b = a + 1;
        uint32_t count = counts_[a] + counts_[b];
        for (std::size_t s = 0; s < n; ++s) {
            const SeriesStats sa = stats_[a * n + s], sb = stats_[b * n + s];
            SeriesStats merged;
            if (counts_[a] == 0)
                merged = sb;
            else if (counts_[b] == 0)
                merged = sa;
            else
                merged = {std::min(sa.min, sb.min), std::max(sa.max, sb.max), sa.sum + sb.sum};
            stats_[to * n + s] = merged;
        }
        firstMs_[to] = counts_[a] != 0 ? firstMs_[a] : firstMs_[b];
        flags_[to] = (counts_[a] != 0 ? flags_[a] : 0) | (counts_[b] != 0 ? flags_[b] : 0);
        // Written last: for the first pair, target and source a are the same bucket, and the lines
        // above still need its old count.
        counts_[to] = count;
    }
    std::fill(counts_.begin() + static_cast<std::ptrdiff_t>(capacity_ / 2), counts_.end(), 0u);
    // Rounds up so that an unpaired last bucket stays counted: 5 used become 3.
    used_ = (used_ + 1) / 2;
    spanMs_ *= 2;
    ++merges_;
}

}  // namespace psu
