#pragma once
// Mean, minimum and maximum of the poll reports since the last measurement
// message: V, I, P and R as the readouts show them (R is 0 at zero current). A
// quantity without a value in a report (a reserved answer, an answer that did
// not parse, anything not finite) is left out of its own column only.

#include <cstdint>
#include <optional>

#include "sequence/sample.h"
#include "util/running_stats.h"

namespace psu {

struct MeasureSummary {
    int64_t samples = 0;
    // A column without a value (count 0) is shown as null.
    RunningStats voltage, current, power, resistance;
    Sample last;  // the condition words and outputs of the newest report
};

class MeasureAggregator {
public:
    void add(const Sample& s);
    bool empty() const { return summary_.samples == 0; }
    // The summary of what was added since the last take, and a fresh start.
    std::optional<MeasureSummary> take();

private:
    MeasureSummary summary_;
};

}  // namespace psu
