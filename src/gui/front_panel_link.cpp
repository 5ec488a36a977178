// The link's state on the front panel: stale readouts, an unknown output and the
// time since the link was lost; and the events file beside the measurement log.

#include <QFileInfo>
#include <algorithm>

#include "files/measurement_log.h"
#include "gui/comm_window.h"
#include "gui/front_panel_window.h"
#include "gui/manual_page.h"
#include "gui/panel_widgets.h"
#include "gui/readouts_page.h"
#include "gui/telemetry_hooks.h"
#include "link/supply_client_thread.h"
#include "util/duration.h"

namespace psu {

namespace {
const QColor unknownOutput(160, 160, 160);
}  // namespace

QString reconnectingText(const ReconnectPolicy& policy, int64_t now) {
    if (policy.state() == ReconnectPolicy::State::trying)
        return QStringLiteral("Reconnecting: try %1 under way").arg(policy.attempt());
    const std::optional<int64_t> at = policy.nextAttemptAt();
    if (policy.state() != ReconnectPolicy::State::waiting || !at) return {};
    // Whole seconds up: the count reaches 1 s, and the try follows within it.
    const int64_t seconds = std::max<int64_t>(1, (*at - now + 999) / 1000);
    return QStringLiteral("Reconnecting: next try in %1 s").arg(seconds);
}

QString linkLostText(int64_t lostMs, const QString& reconnecting) {
    QString text = QStringLiteral("Link lost for ") + QString::fromStdString(formatDurationShort(static_cast<int32_t>(lostMs / 1000)));
    if (!reconnecting.isEmpty()) text += QStringLiteral("  -  ") + reconnecting;
    return text;
}

void FrontPanelWindow::showLinkState() {
    const LinkHealthSnapshot health = ctx_.link->health.snapshot();
    std::optional<QString> lostText;
    if (health.lost) {
        const int64_t now = tickCount();
        QString reconnecting;
        if (const auto* comm = qobject_cast<const CommWindow*>(commWindow_.data()))
            reconnecting = reconnectingText(comm->reconnectPolicy(), now);
        lostText = linkLostText(now - health.lostSince, reconnecting);
    }
    readouts_->showLinkLost(lostText);
    if (health.lost == linkShownLost_) return;
    linkShownLost_ = health.lost;
    outputIndicator->setCaption(linkShownLost_ ? QStringLiteral("Output ?") : QStringLiteral("Output"));
    if (linkShownLost_) {
        outputIndicator->setColour(unknownOutput);
        manualPage_->setOutputColour(unknownOutput);
    }
    // Back to normal: the next measurement report lights the lamp as the supply says.
}

void FrontPanelWindow::recordLinkEvent(const QString& text) {
    recordHistoryEvent(text);
    telemetryLinkEvent(ctx_, text);
    const bool logExists = QFileInfo::exists(logFolder(ctx_.dataFolder) + logFileName(run_.runStartTime));
    if (!sequenceRunning() && !logExists) return;
    QString error = appendLinkEvent(ctx_.dataFolder, run_.runStartTime, QDateTime::currentDateTime(), text);
    if (error.isEmpty()) {
        // Written again: the status line goes back to what it would show now.
        if (eventsFileProblem_.isEmpty()) return;
        eventsFileProblem_.clear();
        setStatusText(statusTextBehind_);
        return;
    }
    // One line in the status bar; the poll's status texts must not cover it
    // within a second, so it stays until the events file is written again.
    error.replace(QLatin1Char('\n'), QLatin1Char(' '));
    eventsFileProblem_ = error;
    setStatusText(statusTextBehind_);
    if (auto* comm = qobject_cast<CommWindow*>(commWindow_.data())) comm->logLine(error);
}

}  // namespace psu
