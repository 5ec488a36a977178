#include "gui/telemetry_hooks.h"

#include <QLabel>
#include <QStatusBar>
#include <QSysInfo>
#include <QTimer>

#include "files/connection_settings.h"
#include "files/ini_file.h"
#include "gui/app_context.h"
#include "telemetry/telemetry_feed.h"

namespace psu {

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
    // The session publishes "programStart" and the first state, which names where
    // Connect would dial until a connection names its own.
    ctx.session->setTelemetry(ctx.telemetry, ctx.session->addressInUse().text());
    return {};
}

void endTelemetry(AppContext& ctx) { ctx.session->endTelemetry(); }

QLabel* showTelemetryStatus(QStatusBar& bar, const AppContext& ctx) {
    if (!ctx.telemetry) return nullptr;
    // A refused configuration is said once in the traffic log too, where the
    // link's own troubles are told; the label below keeps saying it.
    if (!ctx.telemetry->publishing())
        ctx.session->logNote(QStringLiteral("Telemetry off: ") + ctx.telemetry->counters().state);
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
