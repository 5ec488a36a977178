#pragma once
// Running statistics of the measured voltage and current, the latched
// condition word and the status line. Two sets run side by side: one for the
// "Statistic" page (cleared by the user) and one for the measurement log
// (reset after every written row).

#include <cstdint>
#include <optional>
#include <string>

#include "sequence/sample.h"
#include "util/running_stats.h"

namespace psu {

// What the page shows as the minimum before any sample: a value above any reading.
constexpr double statMinSentinel = 10000000.0;

// Voltage and current, entered together: a sample counts for both or for neither.
struct SampleStats {
    RunningStats volt;
    RunningStats curr;

    int64_t sampleCount() const { return volt.count; }
    void reset() { *this = SampleStats{}; }
    void add(double voltage, double current) {
        volt.add(voltage);
        curr.add(current);
    }
};

struct Statistics {
    SampleStats stat;          // statSampleCount, statMaxVolt, ...
    SampleStats log;           // logSampleCount, logMaxVolt, ...
    uint32_t statusFlags = 0;  // OR of every condition word seen; never cleared
};

// inputCondition in bits 24..31, sentUserOutputs in 16..23, protectionCondition in 8..15, shutdownCondition in
// 0..7; wider values spill into the neighbouring byte, bits above 31 are lost.
uint32_t conditionWord(int32_t inputCondition, int32_t sentUserOutputs, int32_t protectionCondition,
                       int32_t shutdownCondition);

// The eight low bits, bit 7 first.
std::string bitString8(int32_t value);

// " prot  shut  FLAGS\t  IN: bbbbbbbb  OUT: bbbbbbbb"
std::string statusLineText(int32_t protectionCondition, int32_t shutdownCondition, uint32_t statusFlags,
                           int32_t inputCondition, int32_t sentUserOutputs);

// The output panels are lit while bit 3 of shutdownCondition is set.
bool outputIndicatorLit(int32_t shutdownCondition);

// The texts of the "Statistic" page in the readout format, units appended.
// The means are always set (nullopt keeps the text the page shows).
struct StatisticTexts {
    std::string maxVolt, minVolt, maxCurr, minCurr;
    std::optional<std::string> meanVolt, meanCurr;
    std::string points;
};

StatisticTexts statisticTexts(const SampleStats& s);

// What the window applies after one sample, beside the sample's own values.
struct SampleUpdate {
    StatisticTexts texts;
    std::string statusLine;
    bool outputLit = false;
};

// Enters one sample into both statistic sets and the latch, and builds the
// page texts and the status line from the result. A sample whose voltage or
// current is a reserved answer (out of range, not a number) is left out of both
// statistic sets; its condition word still counts.
SampleUpdate enterSample(Statistics& stats, const Sample& sample);

// What the window shows before the first poll: the texts of sample as if it had
// been entered, with a count of 0 ("no sample yet"); no statistics are kept.
SampleUpdate startupUpdate(const Sample& sample);

// "Clear statistic": only the page's set; the log set and the latch run on.
inline void clearDisplayStatistics(Statistics& stats) { stats.stat.reset(); }

}  // namespace psu
