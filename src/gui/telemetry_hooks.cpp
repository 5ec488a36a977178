#include "gui/telemetry_hooks.h"

#include <QLabel>
#include <QStatusBar>
#include <QSysInfo>
#include <QTimer>

#include <cmath>
#include <limits>

#include "files/connection_settings.h"
#include "files/ini_file.h"
#include "gui/app_context.h"
#include "gui/comm/comm_window.h"
#include "telemetry/telemetry_feed.h"

namespace psu {

namespace {

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

SupplyStateSnapshot stateOf(const AppContext& ctx, bool connected, bool manualMode) {
    const LinkSnapshot link = ctx.link->snapshot();
    SupplyStateSnapshot s;
    s.connected = connected;
    s.identity = latin1(ctx.dev->identity());
    // Where Connect would dial before the first connection, the connection's after it.
    s.address = ctx.session->addressInUse().text();
    s.sequenceRunning = link.sequenceRunning;
    s.runSeconds = link.runSeconds;
    s.manualMode = manualMode;
    s.outputOn = ctx.dev->outputOn;
    s.voltageSetpoint = ctx.dev->voltageSetpoint;
    s.currentSetpoint = ctx.dev->currentSetpoint;
    s.maxVoltage = link.maxVoltage;
    s.maxCurrent = link.maxCurrent;
    return s;
}

PollSample sampleOf(const LinkSnapshot& link) {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    // An answer that did not parse is no measurement.
    const double v = link.measuredVoltage == measDefault ? none : link.measuredVoltage;
    const double i = link.measuredCurrent == measDefault ? none : link.measuredCurrent;
    PollSample p;
    p.voltage = v;
    p.current = i;
    p.power = v * i;
    p.resistance = i != 0.0 ? v / i : none;
    p.inputCondition = link.inputCondition;
    p.shutdownCondition = link.shutdownCondition;
    p.protectionCondition = link.protectionCondition;
    p.userOutputs = link.sentUserOutputs;
    return p;
}

}  // namespace

QString telemetryDeviceName(const AppContext& ctx) {
    return ctx.title.isEmpty() ? QSysInfo::machineHostName() : ctx.title;
}

QString startTelemetry(AppContext& ctx) {
    try {
        const IniFile ini(ctx.configFolder + QLatin1String(configFileName));
        std::unique_ptr<TelemetryFeed> feed = TelemetryFeed::fromConfiguration(ini, telemetryDeviceName(ctx));
        if (!feed) return {};
        ctx.telemetry = std::move(feed);
    } catch (const FileError& e) {
        return QStringLiteral("telemetry: ") + e.message();
    }
    if (!ctx.telemetry->publishing()) return QStringLiteral("telemetry: ") + ctx.telemetry->counters().state;
    ctx.telemetry->event(telemetry_event::programStart);
    // Online from the start, with or without a supply; the polls correct the rest.
    ctx.telemetry->state(stateOf(ctx, false, false));
    return {};
}

void endTelemetry(AppContext& ctx) {
    if (ctx.telemetry) ctx.telemetry->end();
}

void telemetryPass(const AppContext& ctx, const LinkSnapshot& pass, bool connected, bool manualMode) {
    if (!ctx.telemetry) return;
    // Reports of a thread that was told to end may still come in after its end.
    ctx.telemetry->state(stateOf(ctx, connected && ctx.session->connected(), manualMode));
    ctx.telemetry->pollReport(sampleOf(pass));
}

void telemetryConnection(const AppContext& ctx, bool connected, bool manualMode) {
    if (!ctx.telemetry) return;
    const SupplyStateSnapshot s = stateOf(ctx, connected, manualMode);
    if (connected)
        ctx.telemetry->connectionStarted(s);
    else
        ctx.telemetry->connectionEnded(s);
}

void telemetrySupplyAccepted(const AppContext& ctx) {
    if (ctx.telemetry) ctx.telemetry->supplyAccepted(stateOf(ctx, true, false));
}

void telemetryProgramEnding(const AppContext& ctx) {
    if (ctx.telemetry) ctx.telemetry->programEnding();
}

void telemetryLogRowWritten(const AppContext& ctx, const QString& file) {
    if (ctx.telemetry) ctx.telemetry->event(telemetry_event::logRowWritten, {{"file", file}});
}

void telemetryLinkEvent(const AppContext& ctx, const QString& text) {
    if (ctx.telemetry) ctx.telemetry->event(telemetry_event::linkEvent, {{"text", text}});
}

void telemetrySequenceFinished(const AppContext& ctx) {
    if (ctx.telemetry) ctx.telemetry->event(telemetry_event::sequenceFinished);
}

QLabel* showTelemetryStatus(QStatusBar& bar, const AppContext& ctx) {
    if (!ctx.telemetry) return nullptr;
    // A refused configuration is said once in the traffic log too, where the
    // link's own troubles are told; the label below keeps saying it.
    if (!ctx.telemetry->publishing()) {
        if (auto* comm = qobject_cast<CommWindow*>(bar.window()))
            comm->logLine(QStringLiteral("Telemetry off: ") + ctx.telemetry->counters().state);
    }
    auto* label = new QLabel(&bar);
    label->setObjectName(QStringLiteral("telemetrystatus"));
    label->setTextFormat(Qt::PlainText);
    bar.addPermanentWidget(label);
    std::weak_ptr<TelemetryFeed> feed = ctx.telemetry;
    auto refresh = [label, feed] {
        if (const auto f = feed.lock()) label->setText(f->statusText());
    };
    refresh();
    auto* timer = new QTimer(label);
    QObject::connect(timer, &QTimer::timeout, label, refresh);
    timer->start(1000);
    return label;
}

}  // namespace psu
