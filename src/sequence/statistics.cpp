/*
 * Folds each Sample into two statistic sets and a latched condition word, and renders the texts
 * the window shows for them. enterSample is the main path: it adds the measurements to the page's
 * set and the log's set, ORs the packed conditions into the latch, and builds the status line from
 * the updated latch. startupUpdate takes the same path on statistics it then throws away.
 */
#include "sequence/statistics.h"

#include "util/number_text.h"

#include <charconv>

namespace psu {

// Inputs 1, outputs 2, protection 0 and shutdown 8 give 0x01020008. Nothing is masked, so a
// shutdown value of 256 appears as the lowest protection bit.
uint32_t conditionWord(int32_t inputCondition, int32_t sentUserOutputs, int32_t protectionCondition,
                       int32_t shutdownCondition) {
    // Unsigned, so shifting a wide or negative value is defined and just drops bits.
    return (static_cast<uint32_t>(inputCondition) << 24) | (static_cast<uint32_t>(sentUserOutputs) << 16) |
           (static_cast<uint32_t>(protectionCondition) << 8) | static_cast<uint32_t>(shutdownCondition);
}

std::string bitString8(int32_t value) {
    std::string bits(8, '0');
    for (int b = 0; b < 8; ++b) {
        // Bit b goes to character 7 - b, so 5 gives "00000101"; bits above 7 are not looked at.
        if (static_cast<uint32_t>(value) & (1u << b)) bits[static_cast<size_t>(7 - b)] = '1';
    }
    return bits;
}

std::string statusLineText(int32_t protectionCondition, int32_t shutdownCondition, uint32_t statusFlags,
                           int32_t inputCondition, int32_t sentUserOutputs) {
    char hex[16];
    auto [end, ec] = std::to_chars(hex, hex + sizeof hex, statusFlags, 16);
    (void)ec;  // eight digits always fit
    // to_chars writes lowercase digits without leading zeros, so 0x0102000A ends up as "102000A".
    for (char* p = hex; p != end; ++p) {
        if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
    }
    return " " + std::to_string(protectionCondition) + "  " + std::to_string(shutdownCondition) + "  " +
           std::string(hex, end) + "\t" + "  IN: " + bitString8(inputCondition) +
           "  OUT: " + bitString8(sentUserOutputs);
}

bool outputIndicatorLit(int32_t shutdownCondition) { return (static_cast<uint32_t>(shutdownCondition) & 8u) != 0; }

StatisticTexts statisticTexts(const SampleStats& s) {
    StatisticTexts t;
    // Before the first sample the minima show their start value, above any reading.
    const auto minimum = [](const RunningStats& r) { return r.empty() ? statMinSentinel : r.min; };
    t.maxVolt = formatReading(s.volt.max) + "V";
    t.minVolt = formatReading(minimum(s.volt)) + "V";
    t.maxCurr = formatReading(s.curr.max) + "A";
    t.minCurr = formatReading(minimum(s.curr)) + "A";
    // The mean follows every sample, as max and min do; with no sample yet it reads 0.
    t.meanVolt = formatReading(s.volt.mean()) + "V";
    t.meanCurr = formatReading(s.curr.mean()) + "A";
    t.points = std::to_string(s.sampleCount());
    return t;
}

SampleUpdate enterSample(Statistics& stats, const Sample& sample) {
    SampleUpdate u;
    const bool measured = sample.kinds.measured();
    if (measured) stats.stat.add(sample.reading.volt, sample.reading.curr);
    u.texts = statisticTexts(stats.stat);
    if (measured) stats.log.add(sample.reading.volt, sample.reading.curr);
    // Must come before the status line is built, so that the flags shown there already hold this
    // sample's bits.
    stats.statusFlags |= conditionWord(sample.inputCondition, sample.sentUserOutputs, sample.protectionCondition,
                                       sample.shutdownCondition);
    u.statusLine = statusLineText(sample.protectionCondition, sample.shutdownCondition, stats.statusFlags,
                                  sample.inputCondition, sample.sentUserOutputs);
    u.outputLit = outputIndicatorLit(sample.shutdownCondition);
    return u;
}

SampleUpdate startupUpdate(const Sample& sample) {
    Statistics none;
    SampleUpdate u = enterSample(none, sample);
    // enterSample has counted a measured sample as 1; the text is replaced while the maxima,
    // minima and means keep showing its values.
    u.texts.points = "0";
    return u;
}

}  // namespace psu
