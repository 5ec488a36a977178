#include "sequence/sequence_runner.h"

#include <algorithm>

#include "util/duration.h"
#include "util/number_text.h"

namespace psu {

namespace {

// The runner's arithmetic is that of int32 values that wrap; doing it in uint32
// keeps the wrap defined.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Advances one channel to run second run; returns true when it is in its ON phase.
bool evaluateChannel(ChannelTiming& ch, uint32_t run, bool changed) {
    if (wrapSub(ch.total, ch.usedTime) <= 0) {
        ch.state = -2;
        return false;
    }
    if (!ch.active) {
        ch.state = -1;
        return false;
    }
    if (changed) ch.usedTime = wrapAdd(ch.usedTime, 1);

    const uint32_t period = static_cast<uint32_t>(ch.onTime) + static_cast<uint32_t>(ch.offTime);
    // ON and OFF adding up to 0 leave no cycle to divide by. Such a channel stays in
    // its OFF phase with nothing left (phase 0 gives phaseLeft = period = 0): a
    // channel without an ON time should not drive its line.
    const uint32_t phase = period == 0 ? 0 : run % period;
    if (period != 0 && ch.onTime >= 0 && phase <= static_cast<uint32_t>(ch.onTime)) {
        ch.phaseLeft = wrapSub(ch.onTime, static_cast<int32_t>(phase));
        ch.state = 1;
        return true;
    }
    ch.phaseLeft = wrapSub(ch.offTime, wrapSub(static_cast<int32_t>(phase), ch.onTime));
    ch.state = 0;
    return false;
}

}  // namespace

SequenceEvaluation evaluateSequence(SequenceRecords& records, int stepCount, int32_t runSeconds, bool sequenceRunning,
                                    int32_t outputMask, uint32_t& lastEvaluatedSecond) {
    SequenceEvaluation ev;
    records.evaluated = true;
    const uint32_t run = static_cast<uint32_t>(runSeconds);
    const bool changed = run != lastEvaluatedSecond;
    if (changed) lastEvaluatedSecond = run;

    // A stopped sequence leaves outputMask to the manual output mode.
    ev.outputMask = sequenceRunning ? 0 : outputMask;
    ev.blinkMask = 0;
    for (int i = 0; i < channelCount; ++i) {
        ChannelTiming& ch = records.channelTimings[i];
        const int32_t bit = int32_t{1} << i;
        if (evaluateChannel(ch, run, changed) && sequenceRunning) ev.outputMask |= bit;
        // Marked whatever the phase; the link blinks only lines that are on.
        if (ch.blink > 0) ev.blinkMask ^= bit;
        ev.channelRows[i] = renderChannelRow(ch);
    }
    for (int i = 0; i < channelCount; ++i) ev.outputChecks[i] = (ev.outputMask >> i & 1) != 0;

    const int steps = std::clamp(stepCount, 0, maxCurveSteps);
    ev.curveRows.resize(static_cast<size_t>(steps));
    for (int s = 0; s < steps; ++s) {
        const CurveStep& step = records.curveSteps[s];
        CurveStepTexts& row = ev.curveRows[s];
        row.duration = formatDurationShort(step.duration);
        row.voltage = formatFixed(step.voltage, 6, 2);
        row.current = formatFixed(step.current, 6, 2);
    }

    // Steps follow one another from run second 0. The sum is an int32 compared as
    // unsigned, so an invalid (-3) duration that takes the sum below zero keeps its
    // step current for as long as the run lasts.
    int32_t sum = 0;
    for (int s = 0; s < steps; ++s) {
        CurveStep& step = records.curveSteps[s];
        CurveStepTexts& row = ev.curveRows[s];
        sum = wrapAdd(sum, step.duration);
        if (ev.currentStep) {
            row.runtime = "Waiting";
            continue;
        }
        row.runtime = "Done";
        if (run < static_cast<uint32_t>(sum)) {
            step.stepLeft = wrapSub(sum, runSeconds);
            row.runtime = formatDurationShort(step.stepLeft);
            CurrentStep cur;
            cur.index = s;
            cur.voltage = step.voltage;
            cur.current = step.current;
            cur.caption = formatFixed(step.voltage, 6, 2) + "V " + formatFixed(step.current, 6, 2) + "A";
            cur.voltText = formatFixed(step.voltage, 0, 2);
            cur.currText = formatFixed(step.current, 0, 2);
            cur.voltBar = barPosition(step.voltage);
            cur.currBar = barPosition(step.current);
            ev.currentStep = std::move(cur);
        }
    }

    ev.outputOn = sequenceRunning;
    return ev;
}

void restartRun(SequenceRecords& records, uint32_t& lastEvaluatedSecond) {
    for (ChannelTiming& ch : records.channelTimings) ch.usedTime = 0;
    lastEvaluatedSecond = 0;
}

bool sequenceComplete(const SequenceRecords& records, const SequenceEvaluation& evaluation, int stepCount) {
    if (evaluation.currentStep) return false;
    bool anyDone = false;
    for (const ChannelTiming& c : records.channelTimings) {
        if (c.state >= 0) return false;
        anyDone = anyDone || c.state == -2;
    }
    return anyDone || stepCount > 0;
}

}  // namespace psu
