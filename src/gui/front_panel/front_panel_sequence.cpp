// The sequence as the front panel shows it: the grid texts into the records, and
// one evaluation of the runner applied to the pages.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <vector>

#include "sequence/channel_table.h"
#include "gui/widgets/qt_text.h"
#include "sequence/curve_table.h"
#include "sequence/sequence_runner.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/front_panel/curve_page.h"
#include "gui/front_panel/manual_page.h"
#include "gui/front_panel/readouts_page.h"
#include "gui/front_panel/sequence_page.h"

namespace psu {

int FrontPanelWindow::curveStepCount() const { return curvePage_->stepCount(); }

void FrontPanelWindow::storeChannelTable() { sequencePage_->storeTable(); }

void FrontPanelWindow::storeCurveTable() { curvePage_->storeTable(); }

QString FrontPanelWindow::sequenceCaption() const { return sequencePage_->sequenceCaption(); }

void FrontPanelWindow::setSequenceCaption(const QString& caption) { sequencePage_->setSequenceCaption(caption); }

void FrontPanelWindow::evaluateSequence() { showEvaluation(ctx_.session->evaluate()); }

void FrontPanelWindow::showEvaluation(const SequenceEvaluation& ev) {
    sequencePage_->showChannelRows(ev.channelRows);
    manualPage_->showOutputLines(ev.outputChecks);
    curvePage_->showSteps(ev.curveRows);
    if (ev.currentStep) {
        const CurrentStep& step = *ev.currentStep;
        curvePage_->showStepCaption(qs(step.caption));
        readouts_->showStep(step);
    }
    readouts_->showBars(ctx_.session->setpointBars());
    manualPage_->setOutputOn(ev.outputOn);
}

void FrontPanelWindow::showSetpointsInForce() {
    readouts_->followSetpoints(ctx_.session->setpointBars());
    manualPage_->setOutputOn(ctx_.dev->outputOn);
}

}  // namespace psu
