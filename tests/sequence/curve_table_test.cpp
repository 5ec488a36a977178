/*
 * Checks the curve grid from the typed key to the step that is applied. Keys pass curveKeyFilter,
 * a finished cell goes through validateCurveCell, and storeCurveTable reads the grid into
 * curveSteps, from which evaluateSequence picks the current step and renders the rows. Insert,
 * append and delete shift the records with the rows and return the new step count, which the
 * caller must keep for the next call. Insert and delete count rows from 1, curveSteps from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/curve_table.h"
#include "sequence/sequence_runner.h"
#include "util/duration.h"
#include "util/number_text.h"

namespace psu {
namespace {

TEST(CurveTable, DefaultCellsStoreAndRender) {
    SequenceRecords rec;
    const auto rows = defaultCurveRows();
    storeCurveTable(rec, rows);
    EXPECT_EQ(rec.curveSteps[0].duration, 300);
    EXPECT_EQ(rec.curveSteps[0].voltage, 5.0);
    EXPECT_EQ(rec.curveSteps[1].current, 10.0);
    EXPECT_EQ(rec.curveSteps[3].duration, 3600);
    EXPECT_EQ(rec.curveSteps[3].voltage, 5.5);
    EXPECT_EQ(rec.curveSteps[5].duration, 10800);

    uint32_t last = 0;
    const auto ev = evaluateSequence(rec, defaultCurveStepCount, 0, false, 0, last);
    ASSERT_EQ(ev.curveRows.size(), 6u);
    EXPECT_EQ(ev.curveRows[3].duration, "1h 0m");
    EXPECT_EQ(ev.curveRows[3].voltage, "  5.50");
    EXPECT_EQ(ev.curveRows[2].current, " 20.00");
    EXPECT_EQ(ev.curveRows[0].voltage, "  5.00");

    // The grid's own texts read back to the same records.
    SequenceRecords again;
    std::vector<CurveRowTexts> shown;
    for (const auto& r : ev.curveRows) shown.push_back({r.duration, r.voltage, r.current});
    // The padding in front of the numbers is accepted on reading. The match is exact only because
    // these defaults lose nothing when shown: 11130 seconds would show as 3h 5m and come back as
    // 11100.
    storeCurveTable(again, shown);
    for (int s = 0; s < defaultCurveStepCount; ++s) {
        EXPECT_EQ(again.curveSteps[s].duration, rec.curveSteps[s].duration) << s;
        EXPECT_EQ(again.curveSteps[s].voltage, rec.curveSteps[s].voltage) << s;
        EXPECT_EQ(again.curveSteps[s].current, rec.curveSteps[s].current) << s;
    }
}

TEST(CurveTable, StoreStopsAtTheFirstNonNumber) {
    SequenceRecords rec;
    rec.curveSteps[2].voltage = 9.0;
    rec.curveSteps[1].stepLeft = 42;
    const std::vector<CurveRowTexts> rows = {
        {"1m", "1.5", "2"},
        {"2m", "  3.00", "4e0"},
        {"3m", "1x", "5"},
        {"4m", "7", "8"},
    };
    try {
        // Rows are stored in order with no rollback: the first two stay written, the voltage that
        // failed keeps its old 9.0, and the fourth row is not reached. FAIL ends the test if
        // nothing is thrown.
        storeCurveTable(rec, rows);
        FAIL() << "no error";
    } catch (const InvalidFloat& e) {
        EXPECT_STREQ(e.what(), "\"1x\" is an invalid float");
    }
    EXPECT_EQ(rec.curveSteps[0].voltage, 1.5);
    EXPECT_EQ(rec.curveSteps[1].voltage, 3.0);
    EXPECT_EQ(rec.curveSteps[1].current, 4.0);
    EXPECT_EQ(rec.curveSteps[1].stepLeft, 42);  // runner's field
    EXPECT_EQ(rec.curveSteps[2].voltage, 9.0);
    EXPECT_EQ(rec.curveSteps[3].duration, 0);

    // A freshly inserted row left empty.
    const std::vector<CurveRowTexts> empty = {{"", "", ""}};
    // An empty number is an error when the whole table is stored, whereas validateCurveCell turns
    // it into 0.00.
    EXPECT_THROW(storeCurveTable(rec, empty), InvalidFloat);
    try {
        storeCurveTable(rec, empty);
    } catch (const InvalidFloat& e) {
        EXPECT_STREQ(e.what(), "\"\" is an invalid float");
    }
}

TEST(CurveTable, TypingThroughTheKeyFilterThenValidating) {
    auto typeInto = [](int col, const std::string& keys) {
        std::string cell;
        // The filter returns the character to enter, which may differ from the key, or 0 to drop
        // it. In the number columns a comma becomes a point and 2x0V leaves 20; the duration
        // column keeps its comma.
        for (char k : keys)
            if (char c = curveKeyFilter(col, k)) cell += c;
        return cell;
    };
    EXPECT_EQ(typeInto(curvecol::voltage, "1,5"), "1.5");
    EXPECT_EQ(typeInto(curvecol::current, "2x0V"), "20");
    EXPECT_EQ(typeInto(curvecol::duration, "1,5 min"), "1,5 min");

    CurveStep step;
    EXPECT_EQ(validateCurveCell(step, curvecol::voltage, typeInto(curvecol::voltage, "1,5"), false), "  1.50");
    EXPECT_EQ(step.voltage, 1.5);
}

TEST(CurveTable, ValidationStoresAndNormalises) {
    const struct {
        int col;
        const char* typed;
        const char* shown;
    } cases[] = {
        {curvecol::duration, "60m", "1h 0m"},    {curvecol::duration, "later", "0s"},
        {curvecol::voltage, "5", "  5.00"},      {curvecol::voltage, "E", "  0.00"},
        {curvecol::current, "-1.234", " -1.23"}, {curvecol::current, "", "  0.00"},
    };
    for (const auto& c : cases) {
        CurveStep step;
        // Starting from 7 tells a cell that was read as 0 from one that was left unchanged.
        step.voltage = step.current = 7.0;
        EXPECT_EQ(validateCurveCell(step, c.col, c.typed, false), c.shown) << c.col << ' ' << c.typed;
    }

    CurveStep step;
    validateCurveCell(step, curvecol::duration, "later", false);
    EXPECT_EQ(step.duration, invalidDuration);
    step.voltage = 7.0;
    validateCurveCell(step, curvecol::voltage, "abc", false);
    EXPECT_EQ(step.voltage, 0.0);

    // A refused edit returns no text and stores nothing, so the 3 must not reach the record.
    EXPECT_EQ(validateCurveCell(step, curvecol::voltage, "3", true), std::nullopt);
    EXPECT_EQ(validateCurveCell(step, curvecol::runtime, "Done", false), std::nullopt);
    EXPECT_EQ(step.voltage, 0.0);
}

TEST(CurveTable, Selection) {
    CurveStep step;
    step.duration = 11130;
    step.voltage = 5.5;
    step.current = 20;
    const auto runtime = selectCurveCell(step, curvecol::runtime);
    EXPECT_EQ(runtime.moveToColumn, curvecol::duration);
    EXPECT_FALSE(runtime.enableEditing);
    EXPECT_EQ(runtime.label, std::nullopt);

    // 11130 seconds are 3h 5m 30s; unlike a channel's label, this one drops the seconds.
    EXPECT_EQ(selectCurveCell(step, curvecol::duration).label, "3h 5m");
    EXPECT_EQ(selectCurveCell(step, curvecol::voltage).label, "  5.50");
    EXPECT_EQ(selectCurveCell(step, curvecol::current).label, " 20.00");
    EXPECT_TRUE(selectCurveCell(step, curvecol::current).enableEditing);
}

// Steps A, B, C, ... told apart by their voltage (1, 2, 3, ...).
class CurveRows : public ::testing::Test {
protected:
    void fill(int count) {
        // All records are cleared first, so nothing from an earlier fill or shift is left beyond
        // count.
        for (int s = 0; s < maxCurveSteps; ++s) rec.curveSteps[s] = CurveStep{};
        for (int s = 0; s < count; ++s) rec.curveSteps[s] = CurveStep{double(s + 1), 0.5, 60, 0};
        steps = count;
    }
    std::vector<double> voltages() const {
        std::vector<double> v;
        for (int s = 0; s < steps; ++s) v.push_back(rec.curveSteps[s].voltage);
        return v;
    }

    SequenceRecords rec;
    int steps = 0;
};

TEST_F(CurveRows, InsertShiftsRecordsWithTheRows) {
    fill(3);
    rec.curveSteps[3].voltage = 99;  // beyond the steps: overwritten by the shift
    rec.curveSteps[4].voltage = 98;  // further out: untouched
    // Row 2 is index 1: the records from there on move down by one and a blank one fills the gap.
    steps = insertCurveStep(rec, steps, 2);
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(voltages(), (std::vector<double>{1, 0, 2, 3}));
    EXPECT_EQ(rec.curveSteps[1].duration, 0);
    EXPECT_EQ(rec.curveSteps[4].voltage, 98);

    steps = insertCurveStep(rec, steps, 1);
    EXPECT_EQ(voltages(), (std::vector<double>{0, 1, 0, 2, 3}));
    steps = insertCurveStep(rec, steps, steps + 1);  // past the last row: at the end
    EXPECT_EQ(voltages(), (std::vector<double>{0, 1, 0, 2, 3, 0}));

    fill(0);
    steps = insertCurveStep(rec, steps, 1);
    EXPECT_EQ(steps, 1);
}

TEST_F(CurveRows, RunnerAppliesTheStepOfItsOwnRow) {
    // Steps of 60 s: at run second 130 the third row is current. After inserting
    // above B, that row holds B, and it is B's values that must be applied.
    fill(3);
    steps = insertCurveStep(rec, steps, 2);
    // The inserted row starts with duration 0. With 60 the steps end at 60, 120, 180 and 240, so
    // second 130 falls in index 2, which now holds B.
    rec.curveSteps[1].duration = 60;  // the user fills in the new row
    uint32_t last = 0;
    const auto ev = evaluateSequence(rec, steps, 130, true, 0, last);
    ASSERT_TRUE(ev.currentStep);
    EXPECT_EQ(ev.currentStep->index, 2);
    EXPECT_EQ(ev.currentStep->voltage, 2.0);
    EXPECT_EQ(ev.curveRows[2].voltage, "  2.00");
    EXPECT_EQ(ev.curveRows[3].voltage, "  3.00");

    // Removing A moves C up to index 2, so the same run second now applies 3.0.
    steps = deleteCurveStep(rec, steps, 1);
    const auto after = evaluateSequence(rec, steps, 130, true, 0, last);
    ASSERT_TRUE(after.currentStep);
    EXPECT_EQ(after.currentStep->voltage, 3.0);
}

TEST_F(CurveRows, DeleteShiftsTheRestUp) {
    fill(4);
    steps = deleteCurveStep(rec, steps, 2);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(voltages(), (std::vector<double>{1, 3, 4}));
    steps = deleteCurveStep(rec, steps, 3);
    EXPECT_EQ(voltages(), (std::vector<double>{1, 3}));
    // With two steps left only rows 1 and 2 exist, so rows 0 and 3 leave the count as it is.
    EXPECT_EQ(deleteCurveStep(rec, steps, 0), 2);  // no such row
    EXPECT_EQ(deleteCurveStep(rec, steps, 3), 2);
    steps = deleteCurveStep(rec, steps, 1);
    steps = deleteCurveStep(rec, steps, 1);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(deleteCurveStep(rec, steps, 1), 0);
}

TEST_F(CurveRows, Limits) {
    fill(maxCurveSteps);  // as a file can fill it
    // A full table refuses both calls. Record 9, where row 10 would go in, and the last record
    // keep their values, so no step is pushed off the end.
    EXPECT_EQ(insertCurveStep(rec, steps, 10), maxCurveSteps);
    EXPECT_EQ(appendCurveStep(rec, steps), maxCurveSteps);
    EXPECT_EQ(rec.curveSteps[9].voltage, 10);
    EXPECT_EQ(rec.curveSteps[49].voltage, 50);

    fill(49);
    // Append stops one step earlier than insert: at 49 it refuses, while insert still goes to 50,
    // moving the old last step to index 49 and leaving a blank at 48.
    EXPECT_EQ(appendCurveStep(rec, steps), 49);
    EXPECT_EQ(insertCurveStep(rec, steps, 49), 50);  // Insert may still fill the last record
    EXPECT_EQ(rec.curveSteps[48].voltage, 0);
    EXPECT_EQ(rec.curveSteps[49].voltage, 49);

    fill(48);
    rec.curveSteps[48].voltage = 77;  // stale record beyond the steps
    // Append has to blank the record it takes into use, or the stale 77 would turn up as the new
    // step's voltage.
    EXPECT_EQ(appendCurveStep(rec, steps), 49);
    EXPECT_EQ(rec.curveSteps[48].voltage, 0);
}

}  // namespace
}  // namespace psu
