#pragma once
// The JSON of the three topics and of the last will, UTF-8, built with Qt's
// JSON writer so that texts from the supply are escaped whatever they hold.
//   <prefix>/state    retained; the copy's state, sent on every change
//   <prefix>/measure  mean, min and max of the poll reports over one interval
//   <prefix>/event    things that happen once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdint>

#include "telemetry/measure_aggregator.h"

namespace psu {

struct SupplyStateSnapshot {
    bool connected = false;  // the supply has been identified and configured
    QString identity;        // as the supply answered
    QString address;         // host:port of the supply: the connection's, else where Connect would dial
    bool sequenceRunning = false;
    int64_t runSeconds = 0;
    bool manualMode = false;
    bool outputOn = false;
    double voltageSetpoint = 0.0;
    double currentSetpoint = 0.0;
    double maxVoltage = 0.0;
    double maxCurrent = 0.0;

    bool operator==(const SupplyStateSnapshot&) const = default;
};

// ISO 8601 with milliseconds and the local zone's offset.
QString isoTime(const QDateTime& time);

QByteArray stateJson(const SupplyStateSnapshot& s, const QDateTime& time);
// The state the broker publishes for us when we vanish without a goodbye, and
// the one we publish ourselves at a normal end.
QByteArray offlineStateJson(const QString& reason, const QDateTime* time = nullptr);
QByteArray measureJson(const MeasureSummary& m, const QDateTime& time);
// {"time":..., "event": name, ...fields}
QByteArray eventJson(const QString& name, const QJsonObject& fields, const QDateTime& time);

// Event names.
namespace telemetry_event {
inline constexpr const char* programStart = "programStart";
inline constexpr const char* programEnd = "programEnd";
inline constexpr const char* sequenceStart = "sequenceStart";
inline constexpr const char* sequenceStop = "sequenceStop";
// Every channel done and the curve run out (the run itself goes on until STOP).
inline constexpr const char* sequenceFinished = "sequenceFinished";
inline constexpr const char* connectionStarted = "connectionStarted";
inline constexpr const char* connectionEnded = "connectionEnded";
// The connection ended while the sequence ran (the panel shows "FAILED"), other
// than by the program's own end.
inline constexpr const char* linkLost = "linkLost";
// The link's own reports: lost, restored, a reconnect attempt that failed, a sequence resumed.
inline constexpr const char* linkEvent = "linkEvent";
inline constexpr const char* protection = "protection";
inline constexpr const char* logRowWritten = "logRowWritten";
inline constexpr const char* messagesDropped = "messagesDropped";
}  // namespace telemetry_event

}  // namespace psu
