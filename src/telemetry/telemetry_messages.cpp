#include "telemetry/telemetry_messages.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace psu {

namespace {

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// JSON has no infinity or NaN.
QJsonValue number(double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null); }

QJsonObject column(const ColumnSummary& c) {
    if (c.count == 0) return {{"mean", QJsonValue::Null}, {"min", QJsonValue::Null}, {"max", QJsonValue::Null}};
    return {{"mean", number(c.mean)}, {"min", number(c.min)}, {"max", number(c.max)}};
}

}  // namespace

QString isoTime(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QByteArray stateJson(const SupplyStateSnapshot& s, const QDateTime& time) {
    return compact({
        {"online", true},
        {"time", isoTime(time)},
        {"connected", s.connected},
        {"identity", s.identity},
        {"address", s.address},
        {"sequenceRunning", s.sequenceRunning},
        {"runSeconds", qint64(s.runSeconds)},
        {"manualMode", s.manualMode},
        {"outputOn", s.outputOn},
        {"setpoints", QJsonObject{{"voltage", number(s.voltageSetpoint)}, {"current", number(s.currentSetpoint)}}},
        {"maximums", QJsonObject{{"voltage", number(s.maxVoltage)}, {"current", number(s.maxCurrent)}}},
    });
}

QByteArray offlineStateJson(const QString& reason, const QDateTime* time) {
    QJsonObject o{{"online", false}, {"reason", reason}};
    if (time) o.insert("time", isoTime(*time));
    return compact(o);
}

QByteArray measureJson(const MeasureSummary& m, const QDateTime& time) {
    return compact({
        {"time", isoTime(time)},
        {"samples", qint64(m.samples)},
        {"voltage", column(m.voltage)},
        {"current", column(m.current)},
        {"power", column(m.power)},
        {"resistance", column(m.resistance)},
        {"condition", QJsonObject{{"input", m.last.inputCondition},
                                  {"shutdown", m.last.shutdownCondition},
                                  {"protection", m.last.protectionCondition}}},
        {"userOutputs", m.last.userOutputs},
    });
}

QByteArray eventJson(const QString& name, const QJsonObject& fields, const QDateTime& time) {
    QJsonObject o = fields;
    o.insert("time", isoTime(time));
    o.insert("event", name);
    return compact(o);
}

}  // namespace psu
