// The communication window's side of a lost link: what it logs, the reconnect
// tries with their waits, and the health line.

#include <QAction>
#include <QLabel>
#include <QTimer>

#include "files/connection_settings.h"
#include "files/ini_file.h"
#include "gui/comm/comm_window.h"
#include "gui/control_host.h"
#include "gui/widgets/qt_text.h"
#include "link/resume_check.h"
#include "link/supply_client_thread.h"
#include "util/duration.h"

namespace psu {

void CommWindow::setReconnect(bool on) {
    reconnectAction->setChecked(on);
    ctx_.link->reconnect = on;
}

void CommWindow::onReconnectToggled() {
    const bool on = reconnectAction->isChecked();
    ctx_.link->reconnect = on;
    // Turned off between two tries: the connection ends as it always did.
    if (!on && policy_.reconnecting()) onDisconnect();
    if (ctx_.configFolder.isEmpty()) return;
    try {
        ConnectionSettings settings;
        settings.reconnect = on;
        writeConnectionSettings(ctx_.configFolder + QLatin1String(configFileName), settings);
    } catch (const FileError& e) {
        logLine(QStringLiteral("Setting not stored: ") + e.message());
    }
}

void CommWindow::recordLinkEvent(const QString& text) {
    if (ctx_.linkEvents) ctx_.linkEvents(text);
}

void CommWindow::onLinkLost(std::intptr_t thread, bool threadEnding) {
    auto& link = *ctx_.link;
    // A thread that was told to end already is no longer the connection.
    if (reinterpret_cast<std::intptr_t>(link.clientThread.get()) != thread) return;
    const QString reason = qs(link.health.snapshot().lostReason);
    const QString text = policy_.reconnecting()
                             ? QStringLiteral("Reconnect attempt %1 failed: %2").arg(policy_.attempt()).arg(reason)
                             : QStringLiteral("Link lost: ") + reason;
    logLine(text);
    recordLinkEvent(text);
    if (!threadEnding) return;  // reconnecting is off: the thread goes on as it always did
    if (!link.reconnect) {
        // Switched off since the thread decided: end as without it.
        onDisconnect();
        return;
    }
    if (!policy_.reconnecting()) {
        reconnectHost_ = link.supplyHost;
        reconnectPort_ = std::to_string(link.supplyPort.load());
    }
    policy_.linkLost(tickCount());
    paceLinkTimer();
    stopClientThread(link);
    if (const auto at = policy_.nextAttemptAt())
        logLine(QStringLiteral("Next reconnect attempt in %1 s").arg((*at - tickCount() + 500) / 1000));
}

void CommWindow::onLinkRestored(std::intptr_t thread) {
    auto& link = *ctx_.link;
    if (reinterpret_cast<std::intptr_t>(link.clientThread.get()) != thread) return;
    if (policy_.reconnecting()) link.health.reconnected();
    policy_.restored();
    const LinkSnapshot values = link.snapshot();
    const std::string runTime = values.sequenceRunning ? formatDurationLong(values.runSeconds) : std::string();
    const QString text = qs(restoredText(link.health.snapshot().lastOutageMs, runTime));
    logLine(text);
    // The events file keeps the two apart: one line per event.
    recordLinkEvent(qs(restoredText(link.health.snapshot().lastOutageMs, {})));
    if (!runTime.empty()) recordLinkEvent(QStringLiteral("Sequence resumed at ") + qs(runTime));
}

void CommWindow::onSupplyRefused(const comm::ThreadText& report) {
    if (reinterpret_cast<std::intptr_t>(ctx_.link->clientThread.get()) != report.thread) return;
    // A refused first connect is told as it always was; a refused try ends the tries.
    if (!policy_.reconnecting()) return;
    const QString text = linkText(refusedReconnectText(policy_.attempt(), *report.text));
    logLine(text);
    recordLinkEvent(text);
    policy_.stop();
}

void CommWindow::onSupplyMismatch(const comm::ThreadText& report) {
    auto& link = *ctx_.link;
    if (reinterpret_cast<std::intptr_t>(link.clientThread.get()) != report.thread) return;
    const std::string address = link.supplyHost + ":" + std::to_string(link.supplyPort.load());
    const QString text = linkText(differentSupplyText(address, *report.text, link.acceptedIdentity));
    // The log feeds the front panel's status line; the events go to the file and the telemetry.
    logLine(text);
    recordLinkEvent(text);
    // The run stops where it is, and nothing more goes to the address until the user acts.
    ctx_.port->post(WindowId::FrontPanel, panel::runHalted, 0);
    onDisconnect();
}

void CommWindow::onSettingsReadBack(const comm::ThreadText& report) {
    if (reinterpret_cast<std::intptr_t>(ctx_.link->clientThread.get()) != report.thread) return;
    const QString text = linkText(readBackText(*report.text));
    logLine(text);
    recordLinkEvent(text);
}

void CommWindow::onLinkTimer() {
    auto& link = *ctx_.link;
    const int64_t now = tickCount();
    // One try at a time, and only once the lost connection has said its farewell:
    // a late farewell would switch the new connection's output off.
    if (policy_.due(now) && link.liveThreads() == 0) startReconnectAttempt();

    // A little short of a second, so that a one-second timer that fires early still refreshes.
    if (now - rateTick_ >= 950) {
        const LinkHealthSnapshot health = link.health.snapshot();
        if (rateTick_ > 0)
            pollsPerSecond_ = static_cast<double>(health.pollAnswers - answersAtRate_) * 1000.0 /
                              static_cast<double>(now - rateTick_);
        answersAtRate_ = health.pollAnswers;
        rateTick_ = now;
        QString text = qs(healthText(health, link.clientThread != nullptr, pollsPerSecond_));
        if (ctx_.control && ctx_.control->running())
            text += QStringLiteral("   Control clients %1").arg(ctx_.control->clientCount());
        healthLabel->setText(text);
    }
    paceLinkTimer();
}

void CommWindow::paceLinkTimer() {
    // Fast only while a reconnect is pending: then a due try starts within 100 ms.
    // Otherwise the timer refreshes the health line once a second and an idle
    // program is not woken ten times a second for nothing.
    const int interval = policy_.reconnecting() ? 100 : 1000;
    if (linkTimer_->interval() != interval) linkTimer_->setInterval(interval);
}

void CommWindow::startReconnectAttempt() {
    policy_.attemptStarted();
    logLine(QStringLiteral("Reconnect attempt %1 to %2:%3")
                .arg(policy_.attempt())
                .arg(qs(reconnectHost_), qs(reconnectPort_)));
    // During a run the try resumes it, on the run's supply only and without a reset.
    startClientThread(ctx_.linkContext(), reconnectHost_, reconnectPort_,
                      reconnectHandshake(ctx_.link->snapshot().sequenceRunning, ctx_.link->acceptedIdentity));
}

}  // namespace psu
