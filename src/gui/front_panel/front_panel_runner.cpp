// The sequence's commands in the "&Control" menu: START/STOP and Restart, and a
// run resumed at start. The session runs them.

#include "gui/front_panel/front_panel_window.h"

#include <QAction>
#include <QDateTime>

#include "util/duration.h"

namespace psu {

// The panel shows what they end with from the session's runChanged, as it
// shows a START that a script asked for.
void FrontPanelWindow::onStartStop() { ctx_.session->startStop(); }

void FrontPanelWindow::onRestart() { ctx_.session->restart(); }

void FrontPanelWindow::resumeRun(const RunJournal& journal) {
    ctx_.session->resumeRun(journal, QDateTime::currentDateTime());
    runTimeAction->setText(QString::fromStdString(formatDurationLong(journal.runSeconds)));
}

}  // namespace psu
