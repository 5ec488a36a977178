// The sequence's commands in the "&Control" menu: START/STOP and Restart. The run
// time itself is counted by the client thread; these only switch the run, apply
// one evaluation and hand the result to the communication window.

#include <QDateTime>

#include "sequence/sequence_runner.h"
#include "gui/front_panel_window.h"
#include "gui/pause.h"

namespace psu {

void FrontPanelWindow::onStartStop() {
    ctx_.link->toggleSequenceRunning();
    run_.runStartTime = QDateTime::currentDateTime();
    recordHistoryEvent(sequenceRunning() ? QStringLiteral("Sequence START") : QStringLiteral("Sequence STOP"));
    // STOP is a pause: run time, lifetimes and the curve position stay; the
    // evaluation switches the main output off and leaves the lines as they are.
    evaluateSequence();
    sendComm(comm::queueSetpoints);
    pauseWithMessages(200);
    ctx_.port->post(WindowId::Comm, comm::queueProtRead, 0);
}

void FrontPanelWindow::onRestart() {
    sendComm(comm::resetRunSeconds);
    ctx_.link->resetRunSeconds();
    // Every lifetime starts again, and run second 0 is not charged.
    restartRun(records_, run_.lastEvaluatedSecond);
    ctx_.link->setSequenceRunning(true);
    run_.runStartTime = QDateTime::currentDateTime();
    recordHistoryEvent(QStringLiteral("Sequence Restart"));
    evaluateSequence();
    sendComm(comm::queueSetpoints);
    // The new run's row at its second 0, written here and now: the pause lets the
    // link count on, and its second 1 may come before the next tick. After the
    // commands, so that a file error's message box cannot hold them up.
    writeLogRow(LogRowCause::Restart);
    pauseWithMessages(200);
    ctx_.port->post(WindowId::Comm, comm::queueProtRead, 0);
}

}  // namespace psu
