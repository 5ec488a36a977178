#pragma once
// The U/I curve grid `curveTable` and its records: default cells, storing cell
// texts, validating an edited cell, the key filter, and keeping the records in
// line with the rows on Insert, Append and Delete. Grid row s (1 to stepCount) is
// step s, held in curveSteps[s - 1]; the step count is the grid's row count less
// the title row.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sequence/grid_cell.h"
#include "sequence/sequence_records.h"

namespace psu {

namespace curvecol {
constexpr int step = 0;     // fixed, the step number
constexpr int runtime = 1;  // written by the runner, never edited
constexpr int duration = 2;
constexpr int voltage = 3;
constexpr int current = 4;
}  // namespace curvecol

// Append stops here: the grid never grows beyond 49 steps by hand (the records,
// and the file readers, go to maxCurveSteps).
constexpr int maxAppendedSteps = maxCurveSteps - 1;

// Editable texts of one step row (columns 2 to 4).
struct CurveRowTexts {
    std::string duration;
    std::string voltage;
    std::string current;
};

constexpr int defaultCurveStepCount = 6;

// The cells as the form holds them before any configuration is loaded.
std::array<CurveRowTexts, defaultCurveStepCount> defaultCurveRows();

// Column 0 text of step s after Append or Delete renumbered the rows: " 1", " 2", ...
std::string curveStepLabel(int step);

// Stores one row in the order Duration, voltage, current. A voltage or current
// that is not a number throws InvalidFloat carrying the text; the fields before
// it have been stored.
void storeCurveRow(CurveStep& step, std::string_view duration, std::string_view voltage, std::string_view current);

// storeCurveRow for every row (rows beyond maxCurveSteps are ignored). Throws
// InvalidFloat at the first cell that is not a number: the steps before that row
// stay stored, the rest are not touched.
void storeCurveTable(SequenceRecords& records, std::span<const CurveRowTexts> rows);

// Key typed into the grid while column col is current: the numeric filter for the
// voltage and current columns, unchanged elsewhere. 0 = swallow the key.
char curveKeyFilter(int col, char key);

// The user left an edited cell: stores the text (a number that does not convert
// is 0) and returns the normalised text for the cell. nullopt, with the record
// untouched, while the sequence runs and for columns that are not edited.
std::optional<std::string> validateCurveCell(CurveStep& step, int col, std::string_view text, bool sequenceRunning);

// A cell was selected: where the cursor goes and what `currentStepLabel` shows.
CellSelection selectCurveCell(const CurveStep& step, int col);

// Record side of the three buttons; each returns the new step count, and the grid
// changes its rows only when the count changed. row is the grid's current row.
//
// Insert: a zeroed step goes in at row (1 to stepCount + 1) and the steps from
// there move down one, so every row keeps its own record. Nothing happens with
// maxCurveSteps steps, where there is no record left to move into.
int insertCurveStep(SequenceRecords& records, int stepCount, int row);
// Append: a zeroed step at the end, unless there are already maxAppendedSteps.
int appendCurveStep(SequenceRecords& records, int stepCount);
// Delete: the step of row (1 to stepCount) goes and the later steps move up.
int deleteCurveStep(SequenceRecords& records, int stepCount, int row);

}  // namespace psu
