/*
 * Moves curve step values between grid texts and records, and shifts the records when rows are
 * inserted, appended or deleted. Numbers take two routes: storing whole rows uses toFloat, which
 * throws on bad text, while leaving an edited cell falls back to 0. The row operations return the
 * step count that the next call must be given, since the records themselves do not hold it.
 */
#include "sequence/curve_table.h"

#include <algorithm>

#include "util/duration.h"
#include "util/number_text.h"

namespace psu {

std::array<CurveRowTexts, defaultCurveStepCount> defaultCurveRows() {
    return {{
        {"5m", "5", "4"},
        {"6m", "4", "10"},
        {"3m", "6", "20.00"},
        {"60m", "5.5", "20.00"},
        {"2h", "0", "0"},
        {"3h", "0", "0"},
    }};
}

std::string curveStepLabel(int step) { return " " + std::to_string(step); }

void storeCurveRow(CurveStep& step, std::string_view duration, std::string_view voltage, std::string_view current) {
    step.duration = parseDuration(duration);
    step.voltage = toFloat(voltage);
    step.current = toFloat(current);
}

void storeCurveTable(SequenceRecords& records, std::span<const CurveRowTexts> rows) {
    // Bounds both sides: 60 rows store only the first 50, and with 6 rows the records from index 6
    // on keep their old contents.
    const size_t count = std::min(rows.size(), records.curveSteps.size());
    for (size_t i = 0; i < count; ++i)
        storeCurveRow(records.curveSteps[i], rows[i].duration, rows[i].voltage, rows[i].current);
}

char curveKeyFilter(int col, char key) {
    // Durations need letters, such as the "m" in "5m", so the numeric filter must not reach their
    // column.
    if (col == curvecol::voltage || col == curvecol::current) return numericKeyFilter(key);
    return key;
}

std::optional<std::string> validateCurveCell(CurveStep& step, int col, std::string_view text, bool sequenceRunning) {
    // While running the next evaluation rewrites the cell from the record anyway.
    if (sequenceRunning) return std::nullopt;
    switch (col) {
    case curvecol::duration:
        step.duration = parseDuration(text);
        return formatDurationShort(step.duration);
    case curvecol::voltage:
        // The record keeps full precision while the cell shows two decimals: 5.128 is stored as
        // typed but reads 5.13.
        step.voltage = parseFloat(text).value_or(0.0);
        return formatFixed(step.voltage, 6, 2);
    case curvecol::current:
        step.current = parseFloat(text).value_or(0.0);
        return formatFixed(step.current, 6, 2);
    default:
        return std::nullopt;
    }
}

CellSelection selectCurveCell(const CurveStep& step, int col) {
    CellSelection sel;
    // No case below handles the runtime column, so its label stays as it was.
    if (col == curvecol::runtime)
        sel.moveToColumn = curvecol::duration;
    else
        sel.enableEditing = true;
    switch (col) {
    case curvecol::duration:
        sel.label = formatDurationShort(step.duration);
        break;
    case curvecol::voltage:
        sel.label = formatFixed(step.voltage, 6, 2);
        break;
    case curvecol::current:
        sel.label = formatFixed(step.current, 6, 2);
        break;
    default:
        break;
    }
    return sel;
}

// The runner renders the grid from the records by row number, so the records must
// move with the rows; otherwise a running sequence would apply one step's values
// in another step's row.
int insertCurveStep(SequenceRecords& records, int stepCount, int row) {
    stepCount = std::clamp(stepCount, 0, maxCurveSteps);
    if (stepCount == maxCurveSteps) return stepCount;
    const int at = std::clamp(row, 1, stepCount + 1) - 1;
    auto& steps = records.curveSteps;
    // Moves from the back because source and target overlap. With 6 steps and row 3, indices 2 to
    // 5 go to 3 to 6, index 2 is zeroed and 7 is returned. The full-table check above keeps the
    // target end inside the array.
    std::move_backward(steps.begin() + at, steps.begin() + stepCount, steps.begin() + stepCount + 1);
    steps[at] = CurveStep{};
    return stepCount + 1;
}

int appendCurveStep(SequenceRecords& records, int stepCount) {
    stepCount = std::clamp(stepCount, 0, maxCurveSteps);
    if (stepCount >= maxAppendedSteps) return stepCount;
    records.curveSteps[stepCount] = CurveStep{};
    return stepCount + 1;
}

int deleteCurveStep(SequenceRecords& records, int stepCount, int row) {
    stepCount = std::clamp(stepCount, 0, maxCurveSteps);
    if (row < 1 || row > stepCount) return stepCount;
    auto& steps = records.curveSteps;
    // With 6 steps and row 2, indices 2 to 5 move to 1 to 4. For the last row the range is empty
    // and only the clearing below takes effect.
    std::move(steps.begin() + row, steps.begin() + stepCount, steps.begin() + row - 1);
    steps[stepCount - 1] = CurveStep{};
    return stepCount - 1;
}

}  // namespace psu
