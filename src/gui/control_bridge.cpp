/*
 * Carries out a remote client's commands on the window thread. Each command is posted as a lambda,
 * which first tests that the panel still exists where it needs it, then acts through the panel or
 * the session and answers through done. Supply lines and the ready test skip the posting and go to
 * the link on the caller's thread. The lambdas run after the posting call has returned, so they
 * capture their arguments by value.
 */
#include "gui/control_bridge.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "gui/front_panel/front_panel_files.h"
#include "gui/front_panel/front_panel_window.h"
#include "session/link_text.h"

namespace psu {

using control::ControlError;

ControlBridge::ControlBridge(AppContext& ctx, FrontPanelWindow& frontPanel) : ctx_(ctx), frontPanel_(&frontPanel) {}

bool ControlBridge::queueSupplyLine(std::shared_ptr<ClientLine> line) {
    return ctx_.link->queueClientLine(std::move(line));
}

bool ControlBridge::supplyReady() const { return ctx_.link->supplyReady(); }

// Reads the session and device objects, so it is called from readState's posted lambda and not
// directly from the caller's thread.
ControlState ControlBridge::state() const {
    ControlState s;
    const LinkState& link = *ctx_.link;
    // One copy serves all the measured values, so they belong to the same moment. The connected
    // and lost flags are read separately and may differ from it slightly.
    const LinkSnapshot values = link.snapshot();
    s.connected = link.supplyReady();
    s.linkLost = link.health.snapshot().lost;
    // Where Connect dials before the first connection, the connection's address after it.
    s.address = ctx_.session->addressInUse().text().toStdString();
    s.identity = ctx_.dev->identity();
    s.voltage = values.measuredVoltage;
    s.current = values.measuredCurrent;
    s.inputCondition = values.inputCondition;
    s.shutdownCondition = values.shutdownCondition;
    s.protectionCondition = values.protectionCondition;
    s.running = values.sequenceRunning;
    s.runSeconds = values.runSeconds;
    // The session counts steps from 0, the client from 1: curveStep() 0 is reported as step 1.
    s.step = ctx_.session->curveStep() + 1;
    s.steps = ctx_.session->stepCount();
    // The file system's own encoding, matching decodeName in loadSequence, so a name reported here
    // can be sent back as a path.
    s.sequenceFile = QFile::encodeName(ctx_.session->sequenceFileName()).toStdString();
    s.outputOn = ctx_.dev->outputOn;
    s.userOutputs = values.sentUserOutputs;
    s.voltageSetpoint = ctx_.dev->voltageSetpoint;
    s.currentSetpoint = ctx_.dev->currentSetpoint;
    return s;
}

// done is called only while the panel exists; the other requests answer a missing panel with a
// failure.
void ControlBridge::readState(std::function<void(ControlState)> done) {
    onWindowThread([this, done] {
        if (frontPanel_) done(state());
    });
}

// START/STOP and Restart as the Control menu gives them: only while connected
// (the menu's items are disabled otherwise).
void ControlBridge::startStop(bool start, Done done) {
    onWindowThread([this, start, done] {
        // A missing panel and a refusal by setRunning give the same answer. The return keeps done
        // to one call on each path.
        if (!frontPanel_ || !frontPanel_->setRunning(start))
            return done(CommandOutcome::failed(ControlError::notConnected));
        done(CommandOutcome::success());
    });
}

void ControlBridge::restart(Done done) {
    onWindowThread([this, done] {
        if (!frontPanel_ || !frontPanel_->restart()) return done(CommandOutcome::failed(ControlError::notConnected));
        done(CommandOutcome::success());
    });
}

// "Load sequence..." with the file chosen. What goes wrong goes back to the
// script and into the log, not into a message box before the user.
void ControlBridge::loadSequence(const std::string& path, Done done) {
    onWindowThread([this, path, done] {
        if (!frontPanel_) return done(CommandOutcome::failed(ControlError::executionError));
        const QString chosen = QFile::decodeName(QByteArray::fromStdString(path));
        const QFileInfo info(chosen);
        // A relative path would depend on the program's current folder, which the client does not
        // know.
        if (!info.isAbsolute()) return done(CommandOutcome::failed(ControlError::illegalValue, "not an absolute path"));
        if (!info.exists()) return done(CommandOutcome::failed(ControlError::fileNotFound));
        // Tested after exists() so that a folder, which passes that test, gets its own
        // explanation.
        if (!info.isFile()) return done(CommandOutcome::failed(ControlError::fileNotFound, "not a file"));
        CommandOutcome outcome;
        try {
            frontPanel_->files().loadSequence(chosen);
        } catch (const std::exception& e) {
            outcome = CommandOutcome::failed(ControlError::executionError, e.what());
            ctx_.session->logNote(QStringLiteral("Control: sequence not loaded: ") + QString::fromUtf8(e.what()));
        }
        // Outside the try block, so an exception thrown by done itself is not taken for a failed
        // load.
        done(outcome);
    });
}

void ControlBridge::enterSetpoint(bool voltage, double value, Done done) {
    onWindowThread([this, voltage, value, done] {
        if (!frontPanel_) return done(CommandOutcome::failed(ControlError::executionError));
        try {
            frontPanel_->enterSetpoint(voltage, value);
        } catch (const std::exception& e) {
            return done(CommandOutcome::failed(ControlError::executionError, e.what()));
        }
        done(CommandOutcome::success());
    });
}

void ControlBridge::switchOutput(bool on, Done done) {
    onWindowThread([this, on, done] {
        if (!frontPanel_) return done(CommandOutcome::failed(ControlError::executionError));
        // Success is answered as soon as this call returns, without looking at the supply's state.
        frontPanel_->switchOutput(on);
        done(CommandOutcome::success());
    });
}

void ControlBridge::writeLogRow(Done done) {
    onWindowThread([this, done] {
        if (!frontPanel_) return done(CommandOutcome::failed(ControlError::executionError));
        // As the double click on the sequence's name: the panel shows the outcome.
        ctx_.session->writeLogRow(LogRowCause::DoubleClick);
        done(CommandOutcome::success());
    });
}

void ControlBridge::note(const std::string& text) {
    // Needs no panel test, as only the session is used.
    onWindowThread([this, text] { ctx_.session->logNote(linkText(text)); });
}

}  // namespace psu
