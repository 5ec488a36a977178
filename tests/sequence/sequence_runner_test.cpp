#include <gtest/gtest.h>

#include <string>

#include "sequence/sequence_runner.h"
#include "util/duration.h"

namespace psu {
namespace {

// Channel 1 (bit 0) is the one under test; the others are finished (total 0) and
// stay out of the way. Curve steps are set per test.
class Runner : public ::testing::Test {
protected:
    ChannelTiming& ch(int n = 1) { return rec.channelTimings[n - 1]; }

    void setChannel(int n, int32_t on, int32_t off, int32_t total, bool active = true, int32_t blink = -1) {
        ChannelTiming& c = ch(n);
        c = ChannelTiming{};
        c.onTime = on;
        c.offTime = off;
        c.total = total;
        c.active = active;
        c.blink = blink;
    }

    void addStep(int32_t duration, double volt, double amp) {
        rec.curveSteps[steps++] = CurveStep{volt, amp, duration, 0};
    }

    SequenceEvaluation eval(int32_t runSeconds, bool running = true) {
        auto ev = evaluateSequence(rec, steps, runSeconds, running, outputMask, last);
        outputMask = ev.outputMask;
        return ev;
    }

    SequenceRecords rec;
    int steps = 0;
    int32_t outputMask = 0;
    uint32_t last = 0;
};

TEST_F(Runner, OnOffCycle) {
    setChannel(1, 300, 180, 86400);
    const struct {
        int32_t run;
        const char* status;
        int32_t state;
    } cases[] = {
        {0, "ON  5m 0s", 1},   {1, "ON  4m 59s", 1},  {300, "ON  0s", 1}, {301, "OFF 2m 59s", 0},
        {479, "OFF 0m 1s", 0}, {480, "ON  5m 0s", 1}, {780, "ON  0s", 1}, {781, "OFF 2m 59s", 0},
    };
    for (const auto& c : cases) {
        const auto ev = eval(c.run);
        EXPECT_EQ(ev.channelRows[0].status, c.status) << c.run;
        EXPECT_EQ(ch().state, c.state) << c.run;
        EXPECT_EQ(ev.outputMask & 1, c.state == 1 ? 1 : 0) << c.run;
        EXPECT_EQ(ev.outputChecks[0], c.state == 1) << c.run;
    }
}

TEST_F(Runner, ZeroOnOrOffTime) {
    setChannel(1, 60, 0, 86400);   // OFF 0s: always ON
    setChannel(2, 0, 60, 86400);   // ON 0s: one second at the start of each cycle
    setChannel(3, -3, 60, 86400);  // invalid ON: never ON
    for (int32_t run = 0; run <= 200; ++run) {
        const auto ev = eval(run);
        EXPECT_EQ(ch(1).state, 1) << run;
        EXPECT_EQ(ch(2).state, run % 60 == 0 ? 1 : 0) << run;
        EXPECT_EQ(ch(3).state, 0) << run;
        EXPECT_EQ(ev.outputMask, (run % 60 == 0 ? 0b11 : 0b01)) << run;
    }
    EXPECT_EQ(eval(121).channelRows[1].status, "OFF 0m 59s");
}

TEST_F(Runner, ZeroPeriodIsNeverOn) {
    // No cycle to divide by: both times 0, or an invalid OFF that cancels the ON.
    setChannel(1, 0, 0, 3600);
    setChannel(2, 3, -3, 3600);
    for (int32_t run : {0, 1, 2, 3, 1000}) {
        const auto ev = eval(run);
        for (int n : {1, 2}) {
            EXPECT_EQ(ch(n).state, 0) << n << ' ' << run;
            EXPECT_EQ(ch(n).phaseLeft, 0) << n << ' ' << run;
            EXPECT_EQ(ev.channelRows[n - 1].status, "OFF 0s") << n << ' ' << run;
        }
        EXPECT_EQ(ev.outputMask, 0) << run;
    }
    EXPECT_EQ(ch(1).usedTime, 4);  // still charged: it finishes like any other channel
}

TEST_F(Runner, LifetimeChargedOncePerNewSecond) {
    setChannel(1, 300, 180, 600);
    SequenceEvaluation ev;
    for (int32_t run = 1; run <= 600; ++run) ev = eval(run);
    EXPECT_EQ(ch().usedTime, 600);
    EXPECT_EQ(ev.channelRows[0].total, "0s");
    EXPECT_EQ(ev.channelRows[0].status, "ON  3m 0s");
    EXPECT_EQ(ev.outputMask & 1, 1);

    ev = eval(600);  // the same second again: nothing left, not charged
    EXPECT_EQ(ev.channelRows[0].status, "Done...");
    EXPECT_EQ(ev.channelRows[0].total, "10m 0s");
    for (int32_t run : {601, 960, 961, 1440})  // 960 and 1440 would be ON seconds
        EXPECT_EQ(eval(run).outputMask & 1, 0) << run;
    EXPECT_EQ(ch().usedTime, 600);
}

TEST_F(Runner, SkippedSecondsChargeOne) {
    setChannel(1, 300, 180, 600);
    eval(0);
    EXPECT_EQ(ch().usedTime, 0);  // run second 0 is what the runner starts with
    eval(2);
    EXPECT_EQ(ch().usedTime, 1);
    eval(50);
    EXPECT_EQ(ch().usedTime, 2);
    EXPECT_EQ(last, 50u);
}

TEST_F(Runner, DisabledChannelIsNotCharged) {
    setChannel(1, 300, 180, 600, false);
    for (int32_t run = 1; run <= 1000; ++run) {
        const auto ev = eval(run);
        ASSERT_EQ(ev.channelRows[0].status, "Disabled") << run;
    }
    EXPECT_EQ(ch().usedTime, 0);
    EXPECT_EQ(eval(1001).channelRows[0].total, "10m 0s");  // the whole lifetime

    ch().active = true;
    for (int32_t run = 1002; run < 1602; ++run) eval(run);
    EXPECT_EQ(ch().usedTime, 600);
    EXPECT_EQ(eval(1602).channelRows[0].status, "Done...");
}

TEST_F(Runner, InvalidOrZeroTotalIsDoneAtOnce) {
    setChannel(1, 300, 180, 0);
    setChannel(2, 300, 180, invalidDuration);
    setChannel(3, 300, 180, invalidDuration, false);
    const auto ev = eval(0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ev.channelRows[i].status, "Done...") << i;
        EXPECT_EQ(ev.channelRows[i].total, "0s") << i;
    }
    EXPECT_EQ(ev.outputMask, 0);
}

// Idle once every channel is done and the curve has run out; not while either
// still has something to do, and not for a sequence that never had anything.
TEST_F(Runner, CompleteOnceChannelsAreDoneAndTheCurveHasRunOut) {
    for (int n = 1; n <= channelCount; ++n) setChannel(n, 5, 5, 20, false);
    EXPECT_FALSE(sequenceComplete(rec, eval(0), steps));  // nothing to do at all
    setChannel(1, 5, 5, 20);
    addStep(30, 5.0, 1.0);
    // The lifetime is charged once per evaluated second: evaluate every second.
    for (int32_t second = 1; second <= 40; ++second)
        EXPECT_EQ(sequenceComplete(rec, eval(second), steps), second >= 30) << second;  // the step covers 0 to 29
    // A channel still running keeps it busy after the curve has run out.
    setChannel(2, 5, 5, 100);
    EXPECT_FALSE(sequenceComplete(rec, eval(41), steps));
}

TEST_F(Runner, BlinkMarksChannelsWhateverTheirState) {
    setChannel(1, 300, 180, 86400, true, 1);
    setChannel(2, 300, 180, 86400, true, -1);
    setChannel(3, 300, 180, 86400, false, 1);  // disabled
    setChannel(4, 300, 180, 0, true, 7);       // finished; a file's odd value
    auto ev = eval(0);
    EXPECT_EQ(ev.blinkMask, 0b1101);
    EXPECT_EQ(ev.outputMask, 0b0011);
    EXPECT_EQ(ev.channelRows[3].blink, "Light");
    ev = eval(400);  // OFF phase
    EXPECT_EQ(ev.blinkMask, 0b1101);
    EXPECT_EQ(ev.outputMask, 0);
}

TEST_F(Runner, CurveStepsFollowRunTime) {
    addStep(300, 5.0, 4.0);
    addStep(360, 4.0, 10.0);
    const struct {
        int32_t run;
        const char* runtime1;
        const char* runtime2;
        int current;  // -1: none
    } cases[] = {
        {0, "5m 0s", "Waiting", 0}, {299, "0m 1s", "Waiting", 0}, {300, "Done", "6m 0s", 1},
        {659, "Done", "0m 1s", 1},  {660, "Done", "Done", -1},    {100000, "Done", "Done", -1},
    };
    for (const auto& c : cases) {
        const auto ev = eval(c.run);
        ASSERT_EQ(ev.curveRows.size(), 2u);
        EXPECT_EQ(ev.curveRows[0].runtime, c.runtime1) << c.run;
        EXPECT_EQ(ev.curveRows[1].runtime, c.runtime2) << c.run;
        EXPECT_EQ(ev.currentStep.has_value(), c.current >= 0) << c.run;
        if (ev.currentStep) {
            EXPECT_EQ(ev.currentStep->index, c.current) << c.run;
        }
    }
    const auto ev = eval(300);
    ASSERT_TRUE(ev.currentStep);
    EXPECT_EQ(rec.curveSteps[1].stepLeft, 360);
    EXPECT_EQ(ev.currentStep->voltage, 4.0);
    EXPECT_EQ(ev.currentStep->current, 10.0);
    EXPECT_EQ(ev.currentStep->caption, "  4.00V  10.00A");
    EXPECT_EQ(ev.currentStep->voltText, "4.00");
    EXPECT_EQ(ev.currentStep->currText, "10.00");
    EXPECT_EQ(ev.currentStep->voltBar, 40);
    EXPECT_EQ(ev.currentStep->currBar, 100);
    EXPECT_EQ(ev.curveRows[1].duration, "6m 0s");
    EXPECT_EQ(ev.curveRows[1].current, " 10.00");
}

TEST_F(Runner, ZeroAndInvalidStepDurations) {
    addStep(0, 1.0, 1.0);  // never current
    addStep(300, 2.0, 2.0);
    auto ev = eval(0);
    ASSERT_TRUE(ev.currentStep);
    EXPECT_EQ(ev.currentStep->index, 1);
    EXPECT_EQ(ev.curveRows[0].runtime, "Done");

    // -3 takes the sum below zero, which the unsigned comparison sees as huge.
    steps = 0;
    addStep(invalidDuration, 3.0, 3.0);
    addStep(300, 4.0, 4.0);
    for (int32_t run : {0, 1000, 2000000000}) {
        ev = eval(run);
        ASSERT_TRUE(ev.currentStep) << run;
        EXPECT_EQ(ev.currentStep->index, 0) << run;
        EXPECT_EQ(ev.curveRows[0].runtime, "0s") << run;
        EXPECT_EQ(ev.curveRows[0].duration, "0s") << run;
        EXPECT_EQ(ev.curveRows[1].runtime, "Waiting") << run;
    }
}

TEST_F(Runner, NoStepsOrEmptyCurveChangeNoSetPoint) {
    auto ev = eval(0);
    EXPECT_TRUE(ev.curveRows.empty());
    EXPECT_FALSE(ev.currentStep);
}

TEST_F(Runner, BarPositionsOfStepSetPoints) {
    addStep(60, 5.55, 2.3);
    const auto ev = eval(0);
    ASSERT_TRUE(ev.currentStep);
    EXPECT_EQ(ev.currentStep->voltage, 5.55);
    EXPECT_EQ(ev.currentStep->voltBar, 55);
    EXPECT_EQ(ev.currentStep->currBar, 22);
    EXPECT_EQ(ev.currentStep->voltText, "5.55");
    EXPECT_EQ(ev.currentStep->currText, "2.30");
    EXPECT_EQ(ev.currentStep->caption, "  5.55V   2.30A");
}

TEST_F(Runner, StoppedKeepsOutMaskSwitchesOutputOffAppliesStep) {
    setChannel(1, 300, 180, 86400);
    addStep(60, 12.0, 1.5);
    outputMask = 0b101010;  // set by hand in manual mode
    auto ev = eval(0, false);
    EXPECT_EQ(ev.outputMask, 0b101010);
    EXPECT_EQ(ev.outputChecks, (std::array<bool, 6>{false, true, false, true, false, true}));
    EXPECT_FALSE(ev.outputOn);
    EXPECT_EQ(ev.channelRows[0].status, "ON  5m 0s");
    ASSERT_TRUE(ev.currentStep);
    EXPECT_EQ(ev.currentStep->voltage, 12.0);

    ev = eval(0, true);
    EXPECT_EQ(ev.outputMask, 0b000001);
    EXPECT_TRUE(ev.outputOn);
}

TEST_F(Runner, StopStartAndRestart) {
    setChannel(1, 300, 180, 3600);
    addStep(300, 5.0, 1.0);
    addStep(360, 6.0, 2.0);
    for (int32_t run = 1; run <= 400; ++run) eval(run);
    EXPECT_EQ(ch().usedTime, 400);

    // Stopped: the run second stands, nothing is charged, the output goes off.
    auto ev = eval(400, false);
    EXPECT_FALSE(ev.outputOn);
    EXPECT_EQ(ch().usedTime, 400);
    ev = eval(401, true);
    EXPECT_EQ(ch().usedTime, 401);
    EXPECT_EQ(ev.currentStep->index, 1);

    restartRun(rec, last);
    ev = eval(0, true);
    EXPECT_EQ(ev.channelRows[0].total, "1h 0m");  // the whole lifetime again
    EXPECT_EQ(ev.channelRows[0].status, "ON  5m 0s");
    ASSERT_TRUE(ev.currentStep);
    EXPECT_EQ(ev.currentStep->index, 0);
    EXPECT_EQ(ev.curveRows[1].runtime, "Waiting");
    EXPECT_EQ(ch().usedTime, 0);
    eval(1, true);
    EXPECT_EQ(ch().usedTime, 1);
}

TEST_F(Runner, RunSecondsComparedUnsigned) {
    // A counter past INT32_MAX reads as a large unsigned run time, not a negative one.
    setChannel(1, 300, 180, 86400);
    addStep(300, 5.0, 1.0);
    const auto ev = eval(static_cast<int32_t>(0x80000000u));
    EXPECT_FALSE(ev.currentStep);
    EXPECT_EQ(ev.curveRows[0].runtime, "Done");
    EXPECT_EQ(last, 0x80000000u);
    // 2^31 mod 480 = 128: inside the ON phase.
    EXPECT_EQ(ev.channelRows[0].status, "ON  2m 52s");
}

}  // namespace
}  // namespace psu
