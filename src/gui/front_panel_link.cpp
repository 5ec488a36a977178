// The link's state on the front panel: stale readouts, an unknown output and the
// time since the link was lost; and the events file beside the measurement log.

#include <QFileInfo>
#include <QLabel>

#include "files/measurement_log.h"
#include "gui/front_panel_window.h"
#include "gui/panel_widgets.h"
#include "link/supply_client_thread.h"
#include "util/duration.h"

namespace psu {

namespace {
const QString liveReadout = QStringLiteral("color: rgb(128, 0, 255);");
const QString staleReadout = QStringLiteral("color: rgb(150, 150, 150);");
const QColor unknownOutput(160, 160, 160);
}  // namespace

void FrontPanelWindow::buildLinkLostLabel() {
    // In the gap between the small readouts and the chart.
    linkLostLabel = new QLabel(centralWidget());
    linkLostLabel->setObjectName(QStringLiteral("linklostlab"));
    linkLostLabel->setTextFormat(Qt::PlainText);
    linkLostLabel->setAlignment(Qt::AlignCenter);
    linkLostLabel->setGeometry(17, 160, 454, 22);
    linkLostLabel->setStyleSheet(QStringLiteral("background-color: rgb(200, 0, 0); color: white; font-weight: bold;"));
    linkLostLabel->hide();
}

void FrontPanelWindow::showLinkState() {
    const LinkHealthSnapshot health = ctx_.link->health.snapshot();
    if (health.lost) {
        const auto seconds = static_cast<int32_t>((tickCount() - health.lostSince) / 1000);
        linkLostLabel->setText(QStringLiteral("Link lost for ") + QString::fromStdString(formatDurationShort(seconds)));
    }
    if (health.lost == linkShownLost_) return;
    linkShownLost_ = health.lost;
    for (ClickLabel* readout : {voltageReadout, currentReadout, powerReadout, resistanceReadout}) {
        QString style = readout->styleSheet();
        style.replace(linkShownLost_ ? liveReadout : staleReadout, linkShownLost_ ? staleReadout : liveReadout);
        readout->setStyleSheet(style);
    }
    linkLostLabel->setVisible(linkShownLost_);
    outputIndicator->setCaption(linkShownLost_ ? QStringLiteral("Output ?") : QStringLiteral("Output"));
    if (linkShownLost_) {
        outputIndicator->setColour(unknownOutput);
        outputPanel->setColour(unknownOutput);
    }
    // Back to normal: the next measurement report lights the lamp as the supply says.
}

void FrontPanelWindow::recordLinkEvent(const QString& text) {
    const bool logExists = QFileInfo::exists(logFolder(ctx_.dataFolder) + logFileName(runStartTime));
    if (!sequenceRunning() && !logExists) return;
    const QString error = appendLinkEvent(ctx_.dataFolder, runStartTime, QDateTime::currentDateTime(), text);
    if (!error.isEmpty()) setStatusText(error);
}

}  // namespace psu
