/*
 * Turns one snapshot of the program's state into JSON text, nested by topic; the power and the run
 * time's wording are worked out here, the other values are copied or decoded.
 */
#include "session/control_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include "util/duration.h"

namespace psu {

namespace {

// The supply's texts: UTF-8 when they are, otherwise one character per byte.
QString deviceText(const std::string& bytes) {
    // Stateless makes a sequence cut off at the end an error, so such a text takes the fallback
    // too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return text;
    // Each byte maps to one character, so this cannot fail: 0xB0 alone becomes U+00B0.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

std::string controlStateJson(const ControlState& s) {
    QJsonObject connection{
        {"connected", s.connected},
        {"linkLost", s.linkLost},
        {"address", QString::fromStdString(s.address)},
        {"identity", deviceText(s.identity)},
    };
    QJsonObject sample{
        {"voltage", s.voltage},
        {"current", s.current},
        {"power", s.voltage * s.current},
        {"inputCondition", s.inputCondition},
        {"shutdownCondition", s.shutdownCondition},
        {"protectionCondition", s.protectionCondition},
    };
    QJsonObject run{
        {"running", s.running},
        {"runSeconds", s.runSeconds},
        {"runTime", QString::fromStdString(formatDurationLong(s.runSeconds))},
        {"step", s.step},
        {"steps", s.steps},
        {"sequenceFile", QString::fromStdString(s.sequenceFile)},
    };
    QJsonObject outputs{
        {"outputOn", s.outputOn},
        {"userOutputs", s.userOutputs},
        {"voltageSetpoint", s.voltageSetpoint},
        {"currentSetpoint", s.currentSetpoint},
    };
    // QJsonObject sorts its keys, so clients comes first in the output whatever the order here.
    const QJsonObject all{
        {"connection", connection}, {"sample", sample}, {"run", run}, {"outputs", outputs}, {"clients", s.clients}};
    // Compact adds no line breaks and one inside a string is escaped, so the result stays one
    // line.
    return QJsonDocument(all).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace psu
