/*
 * Turns made-up poll passes into samples and checks the texts, running statistics and status word
 * that come out. Samples go one at a time through enterSample into a Statistics object, which
 * holds a page set (stat), a lasting set (log) and the latched statusFlags, so the order of
 * samples and clears decides each expected value. The remaining checks call the helpers for
 * readings, markers and status bits directly, without any stored state.
 */
#include "sequence/statistics.h"
#include "util/device_values.h"
#include "util/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace psu;

// A poll pass as the link's values give it.
Sample polled(double v, double i, int32_t inputCondition = 0, int32_t sentUserOutputs = 0,
              int32_t protectionCondition = 0, int32_t shutdownCondition = 0) {
    // The four conditions come in the order of their bytes in the status word, from the top:
    // input, user outputs, protection, shutdown. Swapping two arguments moves bits to another
    // byte.
    LinkSnapshot values;
    values.measuredVoltage = v;
    values.measuredCurrent = i;
    values.inputCondition = inputCondition;
    values.sentUserOutputs = sentUserOutputs;
    values.protectionCondition = protectionCondition;
    values.shutdownCondition = shutdownCondition;
    return sampleOf(values);
}

Sample volts(double v, double i = 0.0) { return polled(v, i); }

TEST(Statistics, AfterAClearThreeSamplesGiveMaxMinMeanAndCount) {
    Statistics s;
    // This early 50 V reading is larger than all later ones, so it shows up in any set the clear
    // failed to reset, and is missed from any set it reset wrongly.
    enterSample(s, volts(50.0, 2.0));
    clearDisplayStatistics(s);
    enterSample(s, volts(1.0));
    enterSample(s, volts(2.0));
    const SampleUpdate u = enterSample(s, volts(3.0));
    EXPECT_EQ(u.texts.maxVolt, "3.0000V");
    EXPECT_EQ(u.texts.minVolt, "1.0000V");
    EXPECT_EQ(u.texts.meanVolt, "2.0000V");
    EXPECT_EQ(u.texts.points, "3");
    EXPECT_EQ(u.texts.maxCurr, "0.0000A");
    EXPECT_EQ(u.texts.minCurr, "0.0000A");
    EXPECT_EQ(u.texts.meanCurr, "0.0000A") << "a current sum of 0 gives a mean of 0";

    // The clear touched only the page's set.
    EXPECT_EQ(s.log.sampleCount(), 4);
    EXPECT_DOUBLE_EQ(s.log.volt.max, 50.0);
    EXPECT_DOUBLE_EQ(s.log.volt.min, 1.0);
    EXPECT_DOUBLE_EQ(s.log.curr.sum, 2.0);
}

TEST(Statistics, ZeroSamplesAfterAClearGiveAMeanOfZero) {
    Statistics s;
    enterSample(s, volts(5.0, 1.0));
    clearDisplayStatistics(s);
    EXPECT_EQ(s.stat.sampleCount(), 0);
    // Until the next sample the page's minimum is its start value, above any reading.
    EXPECT_EQ(statisticTexts(s.stat).minVolt, formatReading(10000000.0) + "V");
    EXPECT_EQ(statisticTexts(s.stat).maxVolt, "0.0000V");
    // Zeros are real samples: the first one pulls the minimum down from 10000000 to 0, and the
    // count rises although every sum stays 0.
    for (int n = 1; n <= 2; ++n) {
        const SampleUpdate u = enterSample(s, volts(0.0));
        EXPECT_EQ(u.texts.maxVolt, "0.0000V");
        EXPECT_EQ(u.texts.minVolt, "0.0000V");
        EXPECT_EQ(u.texts.meanVolt, "0.0000V");
        EXPECT_EQ(u.texts.points, std::to_string(n));
    }
}

TEST(Statistics, TheStartupCallShowsZerosAndCountZero) {
    // Before the first poll the window shows an all-zero sample with the count 0,
    // and keeps nothing of it.
    const SampleUpdate u = startupUpdate(volts(0.0));
    EXPECT_EQ(u.texts.points, "0");
    EXPECT_EQ(u.texts.meanVolt, "0.0000V");
    EXPECT_EQ(u.texts.maxVolt, "0.0000V");
    // The minimum reads 0 and not the start value 10000000, so the zero sample does take part in
    // the texts even though the count shown is 0.
    EXPECT_EQ(u.texts.minVolt, "0.0000V");
    EXPECT_EQ(u.statusLine, " 0  0  0\t  IN: 00000000  OUT: 00000000");
}

TEST(Statistics, NegativeAndNanReadingsCountAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double v, i;
        Reading expected;
    } cases[] = {
        {10.0, 2.0, {10.0, 2.0, 20.0, 5.0}}, {-32000.0, -32000.0, {0, 0, 0, 0}},  // unparsed answers
        {nan, 1.5, {0, 1.5, 0, 0}},          {5.0, 0.0, {5.0, 0, 0, 0}},          // no current: R is 0, not infinite
        {0.0, 3.0, {0, 3.0, 0, 0}},          {-0.0, 1.0, {0, 1.0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Reading r = readingOf(c.v, c.i);
        EXPECT_EQ(r.volt, c.expected.volt) << c.v << " " << c.i;
        // -0.0 compares equal to 0.0, so only the sign bit tells whether a negative zero got
        // through.
        EXPECT_FALSE(std::signbit(r.volt));
        EXPECT_EQ(r.curr, c.expected.curr);
        EXPECT_EQ(r.power, c.expected.power);
        EXPECT_EQ(r.resistance, c.expected.resistance);
    }

    Statistics s;
    // Both values become 0 before they are entered. A NaN added to a sum would stay there and
    // spoil every later mean.
    enterSample(s, volts(-5.0, nan));
    // A minimum of 0 instead of the start value shows that the sample was counted, not skipped.
    EXPECT_DOUBLE_EQ(s.stat.volt.min, 0.0);
    EXPECT_DOUBLE_EQ(s.stat.curr.min, 0.0);
    EXPECT_DOUBLE_EQ(s.log.volt.sum, 0.0);
}

TEST(Statistics, ReservedAnswersShowAsMarkersAndStayOutOfTheStatistics) {
    EXPECT_EQ(readingKind(12.5), ReadingKind::value);
    EXPECT_EQ(readingKind(-32000.0), ReadingKind::value);  // an unparsed answer is an ordinary negative
    EXPECT_EQ(readingKind(9.9e37), ReadingKind::overrange);
    EXPECT_EQ(readingKind(-9.9e37), ReadingKind::overrange);
    EXPECT_EQ(readingKind(9.90000001e37), ReadingKind::overrange);
    EXPECT_EQ(readingKind(1e38), ReadingKind::overrange);
    EXPECT_EQ(readingKind(std::numeric_limits<double>::infinity()), ReadingKind::overrange);
    // This one value just above the overrange mark has its own kind, while 9.90000001e37 below it
    // and 1e38 above it are both overrange.
    EXPECT_EQ(readingKind(9.91e37), ReadingKind::notANumber);
    EXPECT_EQ(readingKind(std::numeric_limits<double>::quiet_NaN()), ReadingKind::value);  // the old rule: 0
    EXPECT_EQ(readingMarker(ReadingKind::overrange), "OVER");
    EXPECT_EQ(readingMarker(ReadingKind::notANumber), "----");
    EXPECT_EQ(readingMarker(ReadingKind::value), "");

    const struct {
        const char* name;
        double volt, curr;
        ReadingKind kv, ki;
    } cases[] = {
        {"voltage out of range", 9.9e37, 2.0, ReadingKind::overrange, ReadingKind::value},
        {"current not a number", 12.0, 9.91e37, ReadingKind::value, ReadingKind::notANumber},
        {"both", 9.91e37, 9.9e37, ReadingKind::notANumber, ReadingKind::overrange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Statistics s;
        enterSample(s, volts(10.0, 1.0));
        // One bad channel keeps the whole sample out: in the second case the valid 12 V would
        // raise the maximum above 10, and in the first the valid 2 A would raise the current
        // maximum above 1. The shutdown condition 8 is there to show that the latch still takes
        // the sample's conditions.
        const Sample sample = polled(c.volt, c.curr, 0, 0, 0, 8);
        const SampleUpdate u = enterSample(s, sample);
        EXPECT_EQ(sample.kinds.volt, c.kv);
        EXPECT_EQ(sample.kinds.curr, c.ki);
        EXPECT_EQ(sample.kinds.power, ReadingKind::notANumber);
        EXPECT_EQ(sample.kinds.resistance, ReadingKind::notANumber);
        // The chart gets no 1e38 to scale to: what has no value is drawn at 0.
        EXPECT_EQ(sample.reading.volt, c.kv == ReadingKind::value ? c.volt : 0.0);
        EXPECT_EQ(sample.reading.curr, c.ki == ReadingKind::value ? c.curr : 0.0);
        EXPECT_EQ(sample.reading.power, sample.reading.volt * sample.reading.curr);
        // Neither set counted it; the latch did.
        EXPECT_EQ(s.stat.sampleCount(), 1);
        EXPECT_EQ(s.log.sampleCount(), 1);
        EXPECT_DOUBLE_EQ(s.stat.volt.max, 10.0);
        EXPECT_DOUBLE_EQ(s.log.curr.max, 1.0);
        EXPECT_EQ(u.texts.maxVolt, "10.0000V");
        EXPECT_EQ(u.texts.points, "1");
        EXPECT_EQ(s.statusFlags, 8u);
    }
    Statistics s;
    const Sample plain = volts(12.5, 0.25);
    enterSample(s, plain);
    EXPECT_EQ(plain.kinds.power, ReadingKind::value);
    EXPECT_EQ(s.stat.sampleCount(), 1);
}

TEST(Statistics, StatusLineAndTheLatch) {
    Statistics s;
    // 5 goes to the top byte, 3 to the next, 0 to protection and 8 to the lowest, which gives
    // 05030008, shown in hex without the leading zero.
    SampleUpdate u = enterSample(s, polled(1.0, 1.0, 5, 3, 0, 8));
    EXPECT_EQ(u.statusLine, " 0  8  5030008\t  IN: 00000101  OUT: 00000011");
    EXPECT_TRUE(u.outputLit);

    // The two numbers in front, the bit strings and the indicator follow the current poll and drop
    // to 0, while the word keeps what earlier polls set.
    u = enterSample(s, polled(1.0, 1.0, 0, 0, 0, 0));
    EXPECT_EQ(u.statusLine, " 0  0  5030008\t  IN: 00000000  OUT: 00000000");
    EXPECT_FALSE(u.outputLit);

    // This poll's own word is 00000201. Combined bit by bit with the latched 05030008 it gives
    // 05030209.
    u = enterSample(s, polled(1.0, 1.0, 0, 0, 2, 1));
    EXPECT_EQ(u.statusLine, " 2  1  5030209\t  IN: 00000000  OUT: 00000000");
    EXPECT_EQ(s.statusFlags, 0x05030209u);
}

TEST(Statistics, UnparsedConditionRegisterFillsTheTopByte) {
    Statistics s;
    // 268435455 is 0x0FFFFFFF. Shifted up by 24 bits only its lowest eight ones remain, so the
    // word is FF000000, and the same eight bits fill the IN field.
    const SampleUpdate u = enterSample(s, polled(0, 0, 268435455, 0, 0, 0));
    EXPECT_EQ(s.statusFlags >> 24, 0xFFu);
    EXPECT_EQ(u.statusLine, " 0  0  FF000000\t  IN: 11111111  OUT: 00000000");
}

TEST(Statistics, ConditionWordIsPlain32BitArithmetic) {
    // The parts are joined with OR, not added: in the last row a sum would carry from byte to byte
    // and not come out as all ones.
    const struct {
        int32_t uinp, uout, prot, shut;
        uint32_t word;
    } cases[] = {
        {5, 3, 0, 8, 0x05030008u},
        {0, 0, 0x1FF, 0, 0x0001FF00u},       // a wide value spills into the next byte
        {0, 0, 0, -1, 0xFFFFFFFFu},          // negative: every bit
        {0x7FFFFFFF, 0, 0, 0, 0xFF000000u},  // bits above 31 are lost
        {268435455, 268435455, 268435455, 268435455, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(conditionWord(c.uinp, c.uout, c.prot, c.shut), c.word) << c.uinp << " " << c.prot;

    // Only the low eight bits are shown, so the 256 drops out and 5 remains.
    EXPECT_EQ(bitString8(256 + 5), "00000101");
    EXPECT_EQ(bitString8(-1), "11111111");
    EXPECT_EQ(bitString8(128), "10000000");
    EXPECT_TRUE(outputIndicatorLit(8 | 16));
    EXPECT_FALSE(outputIndicatorLit(7));
    EXPECT_EQ(statusLineText(-1, 300, 0, 0, 0), " -1  300  0\t  IN: 00000000  OUT: 00000000");
}

}  // namespace
