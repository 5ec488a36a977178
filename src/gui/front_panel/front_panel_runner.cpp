// The sequence's commands in the "&Control" menu: START/STOP and Restart. The
// session runs them; the panel shows the evaluation they end with.

#include "gui/front_panel/front_panel_window.h"

#include <QAction>
#include <QDateTime>

#include "files/sequence_file.h"
#include "gui/front_panel/curve_page.h"
#include "util/duration.h"

namespace psu {

void FrontPanelWindow::onStartStop() {
    const SequenceEvaluation ev = ctx_.session->startStop();
    recordHistoryEvent(sequenceRunning() ? QStringLiteral("Sequence START") : QStringLiteral("Sequence STOP"));
    showEvaluation(ev);
}

void FrontPanelWindow::onRestart() {
    const SequenceEvaluation ev = ctx_.session->restart();
    recordHistoryEvent(QStringLiteral("Sequence Restart"));
    showEvaluation(ev);
}

void FrontPanelWindow::resumeRun(const RunJournal& journal) {
    ctx_.session->resumeRun(journal, QDateTime::currentDateTime());
    curvePage_->setStepCount(journal.curveStepCount);
    setSequenceCaption(fileNamePart(journal.sequenceFile));
    runTimeAction->setText(QString::fromStdString(formatDurationLong(journal.runSeconds)));
    recordHistoryEvent(QStringLiteral("Run resumed"));
    evaluateSequence();
}

}  // namespace psu
