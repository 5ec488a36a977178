// The sequence as the front panel shows it: the grid texts into the records, and
// one evaluation of the runner applied to the controls.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <vector>

#include "sequence/channel_table.h"
#include "sequence/curve_table.h"
#include "sequence/sequence_runner.h"
#include "gui/front_panel_window.h"

namespace psu {

namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }
// Column comes before row, and both count from 1 for data cells because index 0 addresses the
// headers.
std::string cell(const QTableWidget* grid, int col, int row) { return gridCellText(grid, col, row).toStdString(); }
}  // namespace

int FrontPanelWindow::curveStepCount() const { return curveTable->rowCount(); }

// Copies what the grid shows into the records, so text typed into a cell reaches the evaluation
// only after this has run.
void FrontPanelWindow::storeChannelTable() {
    std::array<ChannelRowTexts, channelCount> rows;
    for (int r = 1; r <= channelCount; ++r) {
        // Grid rows start at 1 and the array at 0: row 1 fills rows[0], and row channelCount fills
        // the last element.
        ChannelRowTexts& row = rows[static_cast<size_t>(r - 1)];
        row.status = cell(channelTable, channelcol::status, r);
        row.on = cell(channelTable, channelcol::on, r);
        row.off = cell(channelTable, channelcol::off, r);
        row.blink = cell(channelTable, channelcol::blink, r);
        row.active = cell(channelTable, channelcol::active, r);
        row.total = cell(channelTable, channelcol::total, r);
    }
    // The qualifier is required: inside the class the plain name finds this member, which takes no
    // arguments and hides the free function.
    psu::storeChannelTable(records_, rows);
}

void FrontPanelWindow::storeCurveTable() {
    std::vector<CurveRowTexts> rows;
    for (int s = 1; s <= curveStepCount(); ++s) {
        // The runtime column is not read back; evaluateSequence writes it as a result.
        rows.push_back({cell(curveTable, curvecol::duration, s), cell(curveTable, curvecol::voltage, s),
                        cell(curveTable, curvecol::current, s)});
    }
    psu::storeCurveTable(records_, rows);
}

void FrontPanelWindow::evaluateSequence() {
    // Run time, running flag and output mask all come from this one snapshot, so the evaluation
    // does not mix values from separate reads.
    const LinkSnapshot values = ctx_.link->snapshot();
    const SequenceEvaluation ev = psu::evaluateSequence(records_, curveStepCount(), values.runSeconds,
                                                        values.sequenceRunning, values.outputMask, lastEvaluatedSecond);
    ctx_.link->setMasks(ev.outputMask, ev.blinkMask);

    for (int r = 1; r <= channelCount; ++r) {
        const ChannelRowTexts& row = ev.channelRows[static_cast<size_t>(r - 1)];
        // Relies on the column constants from status to total being consecutive, since the same
        // number picks the text and the grid column.
        for (int c = channelcol::status; c <= channelcol::total; ++c) setGridCellText(channelTable, c, r, qs(row.cell(c)));
    }
    // setChecked does not emit clicked, so no bit is flipped a second time.
    for (int k = 0; k < channelCount; ++k) outputLineChecks[static_cast<size_t>(k)]->setChecked(ev.outputChecks[static_cast<size_t>(k)]);

    // Only as many rows as the evaluation returns are rewritten; with an empty list the curve grid
    // keeps its texts.
    for (size_t i = 0; i < ev.curveRows.size(); ++i) {
        const int s = static_cast<int>(i) + 1;
        const CurveStepTexts& row = ev.curveRows[i];
        setGridCellText(curveTable, curvecol::duration, s, qs(row.duration));
        setGridCellText(curveTable, curvecol::voltage, s, qs(row.voltage));
        setGridCellText(curveTable, curvecol::current, s, qs(row.current));
        setGridCellText(curveTable, curvecol::runtime, s, qs(row.runtime));
    }

    // Without a current step, the label, set-points, edits and bars stay as they are.
    if (ev.currentStep) {
        const CurrentStep& step = *ev.currentStep;
        currentStepLabel->setText(qs(step.caption));
        // Both set-points are stored before either bar moves, so a send started by the voltage bar
        // already finds the new current.
        ctx_.dev->voltageSetpoint = step.voltage;
        ctx_.dev->currentSetpoint = step.current;
        voltageEdit->setText(qs(step.voltText));
        currentEdit->setText(qs(step.currText));
        // A position that really changes runs the bar's handler and sends the set-points.
        voltageBar->setValue(step.voltBar);
        currentBar->setValue(step.currBar);
    }

    // A change of the toggle runs onOutputButtonToggled, which sends the set-point command.
    outputButton->setChecked(ev.outputOn);
    // An unchanged button emits no toggle, so the state is also stored here directly.
    ctx_.dev->outputOn = ev.outputOn;
}

}  // namespace psu
