// What a run of hours relies on in the sequence core: saving during a run keeps
// the configured lifetimes, and the statistics' mean agrees with their maximum
// and minimum.

#include "sequence/channel_table.h"
#include "sequence/sequence_runner.h"
#include "sequence/statistics.h"
#include "util/device_values.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace psu;

LinkSnapshot measured(double volt, double curr) {
    LinkSnapshot values;
    values.measuredVoltage = volt;
    values.measuredCurrent = curr;
    return values;
}

// ---- Storing the channel table while a channel is in its cycle ------------------

std::array<ChannelRowTexts, channelCount> runRows() {
    return {{
        {"", "1h", "0s", "Light", "ON", "1m 40s"},  // 1: ON, 100 s
        {"", "2s", "1m", "Light", "ON", "1h 6m"},   // 2: OFF phase at 11 s, 3960 s
        {"", "1h", "0s", "Light", "off", "1h"},     // 3: disabled
        {"", "1h", "0s", "Light", "ON", "5s"},      // 4: done after 5 s
        {"", "1h", "0s", "Blink", "ON", "12s"},     // 5: 12 s, 1 s left at 11 s
        {"", "1h", "0s", "Light", "ON", "2h"},
    }};
}

TEST(ChannelStoreDuringARun, ChannelsInTheirCycleKeepTheConfiguredLifetime) {
    const int32_t configured[channelCount] = {100, 3960, 3600, 5, 12, 7200};
    const struct {
        const char* name;
        bool stoppedAfterwards;  // STOP: states stay, the Total cells still show what is left
    } cases[] = {{"running", false}, {"after STOP", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceRecords rec;
        storeChannelTable(rec, runRows());
        uint32_t last = 0;
        SequenceEvaluation ev;
        for (int32_t run = 1; run <= 11; ++run) ev = evaluateSequence(rec, 0, run, true, 0, last);
        if (c.stoppedAfterwards) ev = evaluateSequence(rec, 0, 11, false, 0, last);
        ASSERT_EQ(rec.channelTimings[0].state, 1);
        ASSERT_EQ(rec.channelTimings[1].state, 0);
        ASSERT_EQ(ev.channelRows[0].total, "1m 29s");
        ASSERT_EQ(ev.channelRows[4].total, "0m 1s");

        // Every save stores the grid as the runner left it.
        storeChannelTable(rec, ev.channelRows);
        for (int i = 0; i < channelCount; ++i)
            EXPECT_EQ(rec.channelTimings[i].total, configured[i]) << "channel " << i + 1;

        // The run goes on as before: the 12 s channel is on for its 12th second
        // and done after it.
        ev = evaluateSequence(rec, 0, 12, true, 0, last);
        EXPECT_EQ(rec.channelTimings[4].state, 1);
        EXPECT_EQ(ev.channelRows[0].total, "1m 28s");
        evaluateSequence(rec, 0, 13, true, 0, last);
        EXPECT_EQ(rec.channelTimings[4].state, -2);
    }
}

TEST(ChannelStoreDuringARun, EditsOutsideARunAndCellsBeforeAnyEvaluationStillCount) {
    SequenceRecords rec;
    // Before the first evaluation the records are zero (state 0) and the cells
    // hold what the user sees.
    auto rows = runRows();
    storeChannelTable(rec, rows);
    rows[0].total = "20m";
    storeChannelTable(rec, rows);
    EXPECT_EQ(rec.channelTimings[0].total, 1200);

    uint32_t last = 0;
    SequenceEvaluation ev;
    for (int32_t run = 1; run <= 11; ++run) ev = evaluateSequence(rec, 0, run, true, 0, last);
    ev = evaluateSequence(rec, 0, 11, false, 0, last);
    // Stopped: the user types a new lifetime into channel 1's Total cell.
    const auto shown = validateChannelCell(rec.channelTimings[0], channelcol::total, "5m", false);
    ASSERT_TRUE(shown);
    ev.channelRows[0].total = *shown;
    storeChannelTable(rec, ev.channelRows);
    EXPECT_EQ(rec.channelTimings[0].total, 300);
    EXPECT_EQ(evaluateSequence(rec, 0, 11, false, 0, last).channelRows[0].total, "4m 49s");
}

// ---- The mean of the statistics --------------------------------------------------

TEST(StatisticsMean, TheMeanFollowsEverySampleAsMaxAndMinDo) {
    const struct {
        const char* name;
        std::vector<double> volts;  // after a clear
        const char* mean;
    } cases[] = {
        {"output off after a clear", {0.0, 0.0}, "0.0000V"},
        {"one sample", {3.7209}, "3.7209V"},
        {"three samples", {1.0, 2.0, 3.0}, "2.0000V"},
        {"zeros after a high reading", {6.0, 0.0, 0.0}, "2.0000V"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Statistics s;
        enterSample(s, sampleOf(measured(3.7209, 1.0)));
        clearDisplayStatistics(s);
        SampleUpdate u;
        for (double v : c.volts) u = enterSample(s, sampleOf(measured(v, 0.0)));
        EXPECT_EQ(u.texts.meanVolt, c.mean);
        EXPECT_EQ(u.texts.meanCurr, "0.0000A");
    }

    // The window's first update, before any poll, shows zeros throughout.
    const SampleUpdate first = startupUpdate({});
    EXPECT_EQ(first.texts.meanVolt, "0.0000V");
    EXPECT_EQ(first.texts.meanCurr, "0.0000A");
    EXPECT_EQ(first.texts.points, "0");
}

}  // namespace
