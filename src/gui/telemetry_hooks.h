#pragma once
// Where the windows meet the telemetry: the feed is made from the configuration
// and handed to the session, which feeds it on its own thread; the communication
// window shows the broker's state. Every call does nothing while telemetry is off
// (ctx.telemetry null).

#include <QString>

class QLabel;
class QStatusBar;

namespace psu {

struct AppContext;

// What the default topic prefix "zarnpsu/<name>" names: the title ("/t"), else
// the host name.
QString telemetryDeviceName(const AppContext& ctx);

// Creates ctx.telemetry when the configuration file has a [Telemetry] Broker and
// hands it to the session, which publishes "programStart" and the first state,
// whose address is the session's address in use ("host:port", where Connect
// would dial until a connection has one). Returns why it cannot publish, or empty.
QString startTelemetry(AppContext& ctx);
// "programEnd", the offline state and a clean goodbye (waits up to 2 s).
void endTelemetry(AppContext& ctx);

// A label at the right end of the status bar with the broker's state and the
// counts of sent and dropped messages, refreshed every second. Null when off.
// When the configuration was refused, the reason also goes into the traffic log
// (through the session's logNote).
QLabel* showTelemetryStatus(QStatusBar& bar, const AppContext& ctx);

}  // namespace psu
