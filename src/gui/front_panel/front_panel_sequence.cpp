// The sequence as the front panel shows it: one evaluation of the runner and the
// set-points in force, applied to the pages; and a run resumed at start.

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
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
#include "util/duration.h"

namespace psu {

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

void FrontPanelWindow::resumeRun(const RunJournal& journal) {
    ctx_.session->resumeRun(journal, QDateTime::currentDateTime());
    runTimeAction_->setText(QString::fromStdString(formatDurationLong(journal.runSeconds)));
}

}  // namespace psu
