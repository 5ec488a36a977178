/*
 * Decides whether the control endpoint runs and with which settings. The stored configuration and
 * the check item both lead to apply(), which keeps the settings, updates the item and starts or
 * stops the endpoint. The endpoint passes its commands to the bridge held here.
 */
#include "gui/control_host.h"

#include <cstdio>
#include <utility>

#include "files/connection_settings.h"
#include "files/ini_file.h"
#include "session/link_text.h"

namespace psu {

ControlHost::ControlHost(AppContext& ctx, FrontPanelWindow& frontPanel, std::function<void(bool enabled)> showEnabled)
    : ctx_(ctx), showEnabled_(std::move(showEnabled)), bridge_(ctx, frontPanel), endpoint_(bridge_) {}

// The body runs before any member is destroyed, so the endpoint stops while the bridge it refers
// to still exists.
ControlHost::~ControlHost() { endpoint_.stop(); }

// Joined without a separator: configFolder has to end with one.
QString ControlHost::configPath() const { return ctx_.configFolder + QLatin1String(configFileName); }

void ControlHost::say(const QString& text) {
    std::fprintf(stderr, "zarnpsu: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    ctx_.session->logNote(text);
}

void ControlHost::apply(const ControlSettings& settings) {
    settings_ = settings;
    // Shown before the start is tried, so the item tells what is wanted even when nothing could be
    // opened.
    if (showEnabled_) showEnabled_(settings.enabled);
    if (!settings.enabled) {
        if (endpoint_.running()) {
            endpoint_.stop();
            say(QStringLiteral("Control endpoint stopped"));
        }
        return;
    }
    const ControlEndpoint::Opened opened = endpoint_.start(settings);
    for (const std::string& problem : opened.problems) say(linkText(problem));
    // Problems alone do not end the start: one place may fail while another listens.
    if (!endpoint_.running()) return;
    QStringList where;
    for (const std::string& place : opened.listening) where << linkText(place);
    say(QStringLiteral("Control endpoint on %1 (%2)")
            .arg(where.join(QStringLiteral(" and ")),
                 settings.allowWrites ? QStringLiteral("queries and writes") : QStringLiteral("queries only")));
}

void ControlHost::applyStored() {
    if (ctx_.configFolder.isEmpty()) return;
    const ControlSettingsRead read = readControlSettings(configPath());
    for (const QString& problem : read.problems) say(problem);
    if (read.settings.enabled || endpoint_.running()) apply(read.settings);
}

void ControlHost::setEnabled(bool on) {
    ControlSettings settings = settings_;
    if (!ctx_.configFolder.isEmpty()) {
        // The file may have been edited since: its other keys count too.
        settings = readControlSettings(configPath()).settings;
        try {
            writeControlEnabled(configPath(), on);
        } catch (const FileError& e) {
            // A failed write is only logged; the switch below still takes effect for this run.
            ctx_.session->logNote(QStringLiteral("Setting not stored: ") + e.message());
        }
    }
    settings.enabled = on;
    apply(settings);
}

}  // namespace psu
