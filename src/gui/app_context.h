#pragma once
// What the windows share: the device values, the link state and the message port,
// created once by main() and handed down; plus the program-wide texts.

#include <QString>
#include <functional>
#include <memory>

#include "link/link_state.h"
#include "gui/qt_message_port.h"
#include "gui/window_link_reports.h"
#include "session/supply_session.h"
#include "util/device_values.h"

namespace psu {

class TelemetryFeed;

// The application's title without the "t" option; the caption of the help box.
inline constexpr const char* applicationTitle = "Zarn PSU Q4400";

struct AppContext {
    std::shared_ptr<DeviceValues> dev = std::make_shared<DeviceValues>();
    std::shared_ptr<LinkState> link = std::make_shared<LinkState>();
    std::shared_ptr<QtMessagePort> port = std::make_shared<QtMessagePort>();
    // The run, the statistics and the files; the windows are its views.
    std::shared_ptr<SupplySession> session = std::make_shared<SupplySession>(dev, link);
    // What client threads report: the passes reach the session, the rest the windows as their messages.
    std::shared_ptr<LinkReports> linkReports = session->linkReports(std::make_shared<WindowLinkReports>(port));
    // The telemetry's feed, which the session feeds; the communication window shows
    // its counters. Null while [Telemetry] names no broker.
    std::shared_ptr<TelemetryFeed> telemetry;

    QString title;  // value of the "t" / "title" option; empty when absent
    // The caption of message boxes that name no caption of their own ("Zarn PSU - "
    // and the title with the "t" option). Never Qt's display name, which X11 and
    // Wayland would append to every window title.
    QString applicationTitle = QString::fromLatin1(psu::applicationTitle);
    QString dataFolder;    // ends with "/"
    QString configFolder;  // ends with "/"
    // Where the communication window records link events (lost, restored, a failed
    // reconnect, a resumed sequence) for long runs; set by the front panel, which
    // keeps them beside its measurement log. Window thread only; null: nowhere.
    std::function<void(const QString& event)> linkEvents;
    // Every entry the communication log takes (its text, without the time stamp),
    // for the front panel, which says on its status line why a connection failed.
    // Window thread only; null: nobody listens.
    std::function<void(const QString& entry)> commLogEntries;

    LinkContext linkContext() const { return {dev, link, linkReports}; }
};

}  // namespace psu
