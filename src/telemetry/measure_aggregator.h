#pragma once
// Mean, minimum and maximum of the poll reports since the last measurement
// message. Values that are not finite (a resistance at zero current) are left
// out of their own column only.

#include <cstdint>
#include <optional>

#include "util/running_stats.h"

namespace psu {

struct PollSample {
    double voltage = 0.0;
    double current = 0.0;
    double power = 0.0;
    double resistance = 0.0;  // NaN or infinite when there is no current
    int32_t inputCondition = 0;
    int32_t shutdownCondition = 0;
    int32_t protectionCondition = 0;
    int32_t userOutputs = 0;
};

struct MeasureSummary {
    int64_t samples = 0;
    // A column without a value (count 0) is shown as null.
    RunningStats voltage, current, power, resistance;
    PollSample last;  // the condition words and outputs of the newest report
};

class MeasureAggregator {
public:
    void add(const PollSample& s);
    bool empty() const { return summary_.samples == 0; }
    // The summary of what was added since the last take, and a fresh start.
    std::optional<MeasureSummary> take();

private:
    MeasureSummary summary_;
};

}  // namespace psu
