#pragma once
// Count, minimum, maximum and sum of the values taken so far: what the statistics
// page, the measurement log's rows, the telemetry's measure messages and the
// history's buckets keep of a quantity. A plain value; whoever holds one guards it.

#include <algorithm>
#include <cstdint>

namespace psu {

struct RunningStats {
    int64_t count = 0;
    double min = 0.0;  // of the values taken; 0 while there is none
    double max = 0.0;
    double sum = 0.0;

    void add(double value) {
        if (count == 0) {
            min = max = value;
        } else {
            min = std::min(min, value);
            max = std::max(max, value);
        }
        sum += value;
        ++count;
    }
    // What both took, as if one had taken the other's values too.
    void merge(const RunningStats& other) {
        if (other.count == 0) return;
        if (count == 0) {
            *this = other;
            return;
        }
        min = std::min(min, other.min);
        max = std::max(max, other.max);
        sum += other.sum;
        count += other.count;
    }
    bool empty() const { return count == 0; }
    // sum / count once there is a value, 0 before.
    double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0.0; }
    void reset() { *this = RunningStats{}; }
};

}  // namespace psu
