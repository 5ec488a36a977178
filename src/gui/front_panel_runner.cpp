// The sequence's commands in the "&Control" menu: START/STOP and Restart. The
// session runs them; the panel shows the evaluation they end with.

#include "gui/front_panel_window.h"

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

}  // namespace psu
