#include "gui/telemetry_hooks.h"

#include <QLabel>
#include <QStatusBar>
#include <QSysInfo>
#include <QTimer>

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
    s.identity = latin1(ctx.dev->identity);
    // Empty before the first connection.
    if (!ctx.link->supplyHost.empty())
        s.address = latin1(ctx.link->supplyHost) + QLatin1Char(':') + QString::number(ctx.link->supplyPort.load());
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

}  // namespace

QString telemetryDeviceName(const AppContext& ctx) {
    return ctx.title.isEmpty() ? QSysInfo::machineHostName() : ctx.title;
}

QString startTelemetry(AppContext& ctx, const QString& supplyAddress) {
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
    SupplyStateSnapshot s = stateOf(ctx, false, false);
    if (s.address.isEmpty()) s.address = supplyAddress;
    ctx.telemetry->state(s);
    return {};
}

void endTelemetry(AppContext& ctx) {
    if (ctx.telemetry) ctx.telemetry->end();
}

void telemetryPass(const AppContext& ctx, const Sample& pass, bool connected, bool manualMode) {
    if (!ctx.telemetry) return;
    // Reports of a thread that was told to end may still come in after its end.
    ctx.telemetry->state(stateOf(ctx, connected && ctx.link->clientThread != nullptr, manualMode));
    ctx.telemetry->pollReport(pass);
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
