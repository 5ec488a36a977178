#pragma once
// One evaluation of the sequence: from the run time to the output lines, the
// blinking lines, the main output and the set-points of the current curve step,
// together with every text the front panel shows for it. The window applies the
// result in the order of the fields below.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sequence/channel_table.h"
#include "sequence/sequence_records.h"

namespace psu {

// Runner-written texts of one curve step row.
struct CurveStepTexts {
    std::string runtime;   // col 1: "Done", "Waiting" or the time left in the step
    std::string duration;  // col 2
    std::string voltage;   // col 3, "%6.2f"
    std::string current;   // col 4, "%6.2f"
};

// The step whose run-time window holds runSeconds, and what it sets.
struct CurrentStep {
    int index = 0;         // into curveSteps; the grid row is index + 1
    double voltage = 0.0;  // -> voltageSetpoint
    double current = 0.0;  // -> currentSetpoint
    std::string caption;   // -> `currentStepLabel`, "%6.2fV %6.2fA"
    std::string voltText;  // -> `voltageEdit`, "%.2f"
    std::string currText;  // -> `currentEdit`, "%.2f"
    int voltBar = 0;       // -> `voltageBar` position; a real change runs onVoltageBarChanged
    int currBar = 0;       // -> `currentBar` position; a real change runs onCurrentBarChanged
};

struct SequenceEvaluation {
    int32_t outputMask = 0;  // -> outputMask (the one passed in while the sequence is stopped)
    int32_t blinkMask = 0;   // -> blinkMask
    std::array<ChannelRowTexts, channelCount> channelRows;  // -> `channelTable` columns 1 to 6
    std::array<bool, channelCount> outputChecks{};          // -> `outputLinesGroup` boxes, without their handlers
    std::vector<CurveStepTexts> curveRows;                  // -> `curveTable`, one per step row
    // Caption, set-points, edits, then the bars last, since a bar that moves
    // replaces the set-point by position / 10. nullopt (run past the last step,
    // or no steps) leaves them all as they are.
    std::optional<CurrentStep> currentStep;
    bool outputOn = false;  // -> `output` toggle (its handler runs on a change), then outputOn
};

// One evaluation. Writes only state, phaseLeft and usedTime of the channels and
// stepLeft of the current step. runSeconds is compared as an unsigned 32-bit
// number; lastEvaluatedSecond is the runner's memory of the previous evaluation's
// runSeconds (0 at program start): a channel's lifetime is charged one second per
// evaluation that sees a new value, however many seconds passed.
SequenceEvaluation evaluateSequence(SequenceRecords& records, int stepCount, int32_t runSeconds, bool sequenceRunning,
                                    int32_t outputMask, uint32_t& lastEvaluatedSecond);

// Whether there is nothing left for the run to do after an evaluation: every
// channel done or disabled and the curve past its last step, with at least one
// channel or step that had something to do. The run itself goes on until the
// user stops it; this only says that it has become idle.
bool sequenceComplete(const SequenceRecords& records, const SequenceEvaluation& evaluation, int stepCount);

// Record side of Restart (with runSeconds set to 0): every lifetime starts again,
// and the runner forgets the previous run second as at program start, so the
// evaluation at run second 0 charges nothing and each Total shows its whole lifetime.
void restartRun(SequenceRecords& records, uint32_t& lastEvaluatedSecond);

}  // namespace psu
