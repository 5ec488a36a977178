// The link's state on the front panel: stale readouts, an unknown output and the
// time since the link was lost; and a failed connection on the status line.

#include <optional>

#include "gui/front_panel/front_panel_window.h"
#include "gui/front_panel/manual_page.h"
#include "gui/front_panel/readouts_page.h"
#include "gui/front_panel/status_line.h"
#include "gui/widgets/panel_widgets.h"
#include "session/connection_texts.h"
#include "util/clock.h"

namespace psu {

namespace {
const QColor unknownOutput(160, 160, 160);
}  // namespace

void FrontPanelWindow::onCommLogEntry(const QString& entry) {
    // Status lines that came together arrive as one entry.
    const SupplySession::Address address = ctx_.session->addressInUse();
    for (const QString& line : entry.split(QStringLiteral("\r\n"))) {
        if (const auto failure = connectFailureText(line, address.host, address.port.toInt()))
            statusLine_->showConnectFailure(*failure);
    }
}

void FrontPanelWindow::showLinkState() {
    const LinkHealthSnapshot health = ctx_.link->health.snapshot();
    std::optional<QString> lostText;
    if (health.lost) {
        const int64_t now = tickCount();
        lostText = linkLostText(now - health.lostSince, reconnectingText(ctx_.session->reconnectPolicy(), now));
    }
    readouts_->showLinkLost(lostText);
    if (health.lost == linkShownLost_) return;
    linkShownLost_ = health.lost;
    outputIndicator_->setCaption(linkShownLost_ ? QStringLiteral("Output ?") : QStringLiteral("Output"));
    if (linkShownLost_) {
        outputIndicator_->setColour(unknownOutput);
        manualPage_->setOutputColour(unknownOutput);
    }
    // Back to normal: the next measurement report lights the lamp as the supply says.
}

}  // namespace psu
