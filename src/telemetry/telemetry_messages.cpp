#include "telemetry/telemetry_messages.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

#include "util/number_text.h"

namespace psu {

namespace {

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// JSON has no infinity or NaN: null. A finite number goes out as the program
// writes it as text, read back: the value the text stands for, without the
// binary tail of a mean or a product (0.8999600000000001) or the sign of a zero.
template <class Write>
QJsonValue written(double v, Write write) {
    if (!std::isfinite(v)) return QJsonValue(QJsonValue::Null);
    const double read = parseFloat(write(v)).value_or(v);
    return QJsonValue(read == 0.0 ? 0.0 : read);
}

// Measurements and limits at the readouts' resolution (4, 3, 2 or 1 decimals by size).
QJsonValue reading(double v) { return written(v, formatReading); }

// Set-points as the supply gets them: two decimals.
QJsonValue setpoint(double v) {
    return written(v, [](double x) { return formatFixed(x, 0, 2); });
}

QJsonObject column(const RunningStats& c) {
    if (c.empty()) return {{"mean", QJsonValue::Null}, {"min", QJsonValue::Null}, {"max", QJsonValue::Null}};
    return {{"mean", reading(c.mean())}, {"min", reading(c.min)}, {"max", reading(c.max)}};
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
        {"setpoints", QJsonObject{{"voltage", setpoint(s.voltageSetpoint)}, {"current", setpoint(s.currentSetpoint)}}},
        {"maximums", QJsonObject{{"voltage", reading(s.maxVoltage)}, {"current", reading(s.maxCurrent)}}},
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
        {"userOutputs", m.last.sentUserOutputs},
    });
}

QByteArray eventJson(const QString& name, const QJsonObject& fields, const QDateTime& time) {
    QJsonObject o = fields;
    o.insert("time", isoTime(time));
    o.insert("event", name);
    return compact(o);
}

}  // namespace psu
