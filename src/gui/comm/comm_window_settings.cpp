// The communication window's settings dialogs: the sections of ZarnPSU.ini
// that a user would otherwise edit by hand.

#include "files/connection_settings.h"
#include "gui/comm/comm_window.h"
#include "gui/settings/telemetry_dialog.h"
#include "gui/telemetry_hooks.h"

namespace psu {

void CommWindow::onTelemetrySettings() {
    // One at a time: a second choice of the menu item brings the open one up.
    if (auto* open = findChild<TelemetryDialog*>(); open) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (ctx_.configFolder.isEmpty()) {
        logLine(QStringLiteral("Telemetry settings: no configuration folder"));
        return;
    }
    auto* dialog =
        new TelemetryDialog(ctx_.configFolder + QLatin1String(configFileName), telemetryDeviceName(ctx_), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &TelemetryDialog::stored, this,
            [this] { logLine(QStringLiteral("Telemetry settings stored; they take effect at the next start")); });
    dialog->open();
}

}  // namespace psu
