// The communication window's settings: "Reconnect automatically", and the
// dialogs for the sections of ZarnPSU.ini that a user would otherwise edit by hand.

#include <QAction>

#include "files/connection_settings.h"
#include "files/control_settings.h"
#include "files/ini_file.h"
#include "gui/control_host.h"
#include "gui/comm/comm_window.h"
#include "gui/settings/preferences_dialog.h"
#include "gui/settings/telemetry_dialog.h"
#include "gui/telemetry_hooks.h"
#include "gui/widgets/error_report.h"

namespace psu {

namespace {

// One at a time: a second choice of the menu item brings the open one up.
template <class Dialog>
bool raiseOpenDialog(QWidget* window) {
    auto* open = window->findChild<Dialog*>();
    if (!open) return false;
    open->raise();
    open->activateWindow();
    return true;
}

}  // namespace

void CommWindow::setReconnect(bool on) {
    reconnectAction_->setChecked(on);
    ctx_.session->setReconnect(on);
}

void CommWindow::showControlEndpointOn(bool on) { controlEndpointAction_->setChecked(on); }

void CommWindow::onReconnectToggled() { ctx_.session->storeReconnect(reconnectAction_->isChecked()); }

void CommWindow::onTelemetrySettings() {
    if (raiseOpenDialog<TelemetryDialog>(this)) return;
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

void CommWindow::onPreferences() {
    if (raiseOpenDialog<PreferencesDialog>(this)) return;
    if (ctx_.configFolder.isEmpty()) {
        logLine(QStringLiteral("Preferences: no configuration folder"));
        return;
    }
    const bool appliedAtOnce = static_cast<bool>(ctx_.applyControlSettings);
    auto* dialog = new PreferencesDialog(ctx_.configFolder + QLatin1String(configFileName), appliedAtOnce, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &PreferencesDialog::stored, this, [this, appliedAtOnce](bool runChanged, bool controlChanged) {
        if (runChanged) logLine(QStringLiteral("Resume settings stored; they take effect at the next start"));
        if (controlChanged)
            logLine(appliedAtOnce
                        ? QStringLiteral("Control endpoint settings stored")
                        : QStringLiteral("Control endpoint settings stored; they take effect at the next start"));
    });
    connect(dialog, &PreferencesDialog::controlSettingsChanged, this, [this](const ControlSettings& settings) {
        // The endpoint's own trouble is its report, not a reason to keep the dialog.
        if (ctx_.applyControlSettings) guarded(this, [&] { ctx_.applyControlSettings(settings); });
    });
    dialog->open();
}

void CommWindow::onControlEndpointToggled() {
    const bool on = controlEndpointAction_->isChecked();
    if (ctx_.control) {
        ctx_.control->setEnabled(on);
        return;
    }
    // No endpoint in this window's program (a test's): the setting alone.
    if (ctx_.configFolder.isEmpty()) return;
    try {
        writeControlEnabled(ctx_.configFolder + QLatin1String(configFileName), on);
    } catch (const FileError& e) {
        logLine(QStringLiteral("Setting not stored: ") + e.message());
    }
}

}  // namespace psu
