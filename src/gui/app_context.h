#pragma once
// What the windows share: the device values, the link state and the supply
// session, created once by main() and handed down; plus the program-wide texts.

#include <QString>
#include <functional>
#include <memory>

#include "link/link_state.h"
#include "session/supply_session.h"
#include "util/device_values.h"

namespace psu {

class ControlHost;
class TelemetryFeed;
struct ControlSettings;

// The application's title without the "t" option; the caption of the help box.
inline constexpr const char* applicationTitle = "Zarn PSU Q4400";

struct AppContext {
    std::shared_ptr<DeviceValues> dev = std::make_shared<DeviceValues>();
    std::shared_ptr<LinkState> link = std::make_shared<LinkState>();
    // The connection, the run, the statistics and the files; the windows are its views.
    std::shared_ptr<SupplySession> session = std::make_shared<SupplySession>(dev, link);
    // The telemetry's feed, which the session feeds; the communication window shows
    // its counters. Null while [Telemetry] names no broker.
    std::shared_ptr<TelemetryFeed> telemetry;
    // The control endpoint for scripts, once both windows stand; null before (and in window tests).
    std::shared_ptr<ControlHost> control;

    QString title;  // value of the "t" / "title" option; empty when absent
    // The caption of message boxes that name no caption of their own ("Zarn PSU - "
    // and the title with the "t" option). Never Qt's display name, which X11 and
    // Wayland would append to every window title.
    QString applicationTitle = QString::fromLatin1(psu::applicationTitle);
    QString dataFolder;    // ends with "/"
    QString configFolder;  // ends with "/"
    // Takes [Control] settings that Settings -> Preferences... has just stored to
    // the running control endpoint. Window thread only; null: they take effect at
    // the next start.
    std::function<void(const ControlSettings& settings)> applyControlSettings;
};

}  // namespace psu
