// The sequence as the front panel shows it: the grid texts into the records, and
// one evaluation of the runner applied to the controls.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <mutex>
#include <vector>

#include "sequence/channel_table.h"
#include "sequence/curve_table.h"
#include "sequence/sequence_runner.h"
#include "gui/front_panel_window.h"

namespace psu {

namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }
std::string cell(const QTableWidget* grid, int col, int row) { return gridCellText(grid, col, row).toStdString(); }
}  // namespace

int TPsuFrontpF::curveStepCount() const { return vacurvesg->rowCount(); }

void TPsuFrontpF::storeChannelTable() {
    std::array<ChannelRowTexts, channelCount> rows;
    for (int r = 1; r <= channelCount; ++r) {
        ChannelRowTexts& row = rows[static_cast<size_t>(r - 1)];
        row.status = cell(programsgrid, channelcol::status, r);
        row.on = cell(programsgrid, channelcol::on, r);
        row.off = cell(programsgrid, channelcol::off, r);
        row.blink = cell(programsgrid, channelcol::blink, r);
        row.active = cell(programsgrid, channelcol::active, r);
        row.total = cell(programsgrid, channelcol::total, r);
    }
    psu::storeChannelTable(records_, rows);
}

void TPsuFrontpF::storeCurveTable() {
    std::vector<CurveRowTexts> rows;
    for (int s = 1; s <= curveStepCount(); ++s) {
        rows.push_back({cell(vacurvesg, curvecol::duration, s), cell(vacurvesg, curvecol::voltage, s),
                        cell(vacurvesg, curvecol::current, s)});
    }
    psu::storeCurveTable(records_, rows);
}

void TPsuFrontpF::evaluateSequence() {
    int32_t runSeconds = 0;
    int32_t mask = 0;
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
        runSeconds = ctx_.dev->runSeconds;
        running = ctx_.dev->seqRunning;
        mask = ctx_.dev->outMask;
    }
    const SequenceEvaluation ev =
        psu::evaluateSequence(records_, curveStepCount(), runSeconds, running, mask, lastEvaluatedSecond);
    {
        std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
        ctx_.dev->outMask = ev.outMask;
        ctx_.dev->blinkMask = ev.blinkMask;
    }

    for (int r = 1; r <= channelCount; ++r) {
        const ChannelRowTexts& row = ev.channelRows[static_cast<size_t>(r - 1)];
        for (int c = channelcol::status; c <= channelcol::total; ++c) setGridCellText(programsgrid, c, r, qs(row.cell(c)));
    }
    // setChecked does not emit clicked, so no bit is flipped a second time.
    for (int k = 0; k < channelCount; ++k) outsgbItems[static_cast<size_t>(k)]->setChecked(ev.outputChecks[static_cast<size_t>(k)]);

    for (size_t i = 0; i < ev.curveRows.size(); ++i) {
        const int s = static_cast<int>(i) + 1;
        const CurveStepTexts& row = ev.curveRows[i];
        setGridCellText(vacurvesg, curvecol::duration, s, qs(row.duration));
        setGridCellText(vacurvesg, curvecol::voltage, s, qs(row.voltage));
        setGridCellText(vacurvesg, curvecol::current, s, qs(row.current));
        setGridCellText(vacurvesg, curvecol::runtime, s, qs(row.runtime));
    }

    if (ev.currentStep) {
        const CurrentStep& step = *ev.currentStep;
        vacurla->setText(qs(step.caption));
        ctx_.dev->setVolt = step.voltage;
        ctx_.dev->setCurr = step.current;
        volted->setText(qs(step.voltText));
        amped->setText(qs(step.currText));
        // A position that really changes runs the bar's handler and sends the set-points.
        voltsb->setValue(step.voltBar);
        ampssb->setValue(step.currBar);
    }

    // A change of the toggle runs OutputChange, which sends the set-point command.
    output->setChecked(ev.outputOn);
    ctx_.dev->outputOn = ev.outputOn;
}

}  // namespace psu
