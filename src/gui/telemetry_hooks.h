#pragma once
// Where the windows meet the telemetry: they hand over plain values at the
// points where things happen, and the communication window shows the broker's
// state. Every call does nothing while telemetry is off (ctx.telemetry null).

#include <QString>

class QLabel;
class QStatusBar;

namespace psu {

struct Sample;

struct AppContext;

// What the default topic prefix "zarnpsu/<name>" names: the title ("/t"), else
// the host name.
QString telemetryDeviceName(const AppContext& ctx);

// Creates ctx.telemetry when the configuration file has a [Telemetry] Broker,
// and publishes "programStart" and the first state, whose address is
// supplyAddress ("host:port", where Connect would dial) until a connection has
// one. Returns why it cannot publish, or empty.
QString startTelemetry(AppContext& ctx, const QString& supplyAddress);
// "programEnd", the offline state and a clean goodbye (waits up to 2 s).
void endTelemetry(AppContext& ctx);

// After each poll pass, with the values the pass was taken with: the measurement
// and the state (published when changed). A pass of a connection that has been
// told to end does not make it connected.
void telemetryPass(const AppContext& ctx, const Sample& pass, bool connected, bool manualMode);
// The connection started or ended.
void telemetryConnection(const AppContext& ctx, bool connected, bool manualMode);
// The current connection's supply has been identified and configured: connected.
void telemetrySupplyAccepted(const AppContext& ctx);
// The program is ending (closed, logged off, a termination signal): the end of
// its connection that follows is a farewell, not a lost link.
void telemetryProgramEnding(const AppContext& ctx);
void telemetryLogRowWritten(const AppContext& ctx, const QString& file);
// A line of the link's own report ("Link lost: ...", "Link restored after ...").
void telemetryLinkEvent(const AppContext& ctx, const QString& text);
void telemetrySequenceFinished(const AppContext& ctx);

// A label at the right end of the status bar with the broker's state and the
// counts of sent and dropped messages, refreshed every second. Null when off.
// When the configuration was refused, the reason also goes into the traffic log
// of the communication window that holds the bar.
QLabel* showTelemetryStatus(QStatusBar& bar, const AppContext& ctx);

}  // namespace psu
