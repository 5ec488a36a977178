#pragma once
// Mean, minimum and maximum of the poll reports since the last measurement
// message. Values that are not finite (a resistance at zero current) are left
// out of their own column only.

#include <cstdint>
#include <optional>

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

struct ColumnSummary {
    double mean = 0.0;
    double min = 0.0;
    double max = 0.0;
    int64_t count = 0;  // values taken; 0 means no value (shown as null)
};

struct MeasureSummary {
    int64_t samples = 0;
    ColumnSummary voltage, current, power, resistance;
    PollSample last;  // the condition words and outputs of the newest report
};

class MeasureAggregator {
public:
    void add(const PollSample& s);
    bool empty() const { return samples_ == 0; }
    // The summary of what was added since the last take, and a fresh start.
    std::optional<MeasureSummary> take();

private:
    struct Column {
        double sum = 0.0, min = 0.0, max = 0.0;
        int64_t count = 0;
        void add(double v);
        ColumnSummary summary() const;
    };
    Column voltage_, current_, power_, resistance_;
    PollSample last_;
    int64_t samples_ = 0;
};

}  // namespace psu
