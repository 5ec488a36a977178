/*
 * Decides which of the session's values become messages and when. Polls gather in the aggregator
 * until an interval is full, while snapshots go through state(), which drops those that bring
 * nothing new and derives the sequence events from the last one kept. Connection steps update
 * their flags before handing their snapshot to state(). Without a publisher, or once end() has
 * run, nothing goes out.
 */
#include "telemetry/telemetry_feed.h"

#include <QDateTime>

namespace psu {

TelemetryFeed::TelemetryFeed(std::unique_ptr<TelemetryPublisher> publisher, QString problem)
    : publisher_(std::move(publisher)), problem_(std::move(problem)) {}

TelemetryFeed::~TelemetryFeed() = default;

std::unique_ptr<TelemetryFeed> TelemetryFeed::fromConfiguration(const IniFile& ini, const QString& deviceName,
                                                                PublisherOptions options) {
    TelemetryStart start = checkTelemetrySettings(ini, deviceName);
    if (!start.settings) {
        if (start.problem.isEmpty()) return nullptr;
        return std::make_unique<TelemetryFeed>(nullptr, start.problem);
    }
    auto publisher =
        std::make_unique<TelemetryPublisher>(std::move(*start.settings), std::move(start.password), options);
    return std::make_unique<TelemetryFeed>(std::move(publisher));
}

void TelemetryFeed::pollReport(const Sample& sample, Clock::time_point now) {
    if (!publisher_ || ended_) return;
    // The first report only sets the baseline and raises no event; a new connection does not reset
    // it.
    if (lastProtection_ && *lastProtection_ != sample.protectionCondition)
        event(telemetry_event::protection, {{"condition", sample.protectionCondition}, {"previous", *lastProtection_}});
    lastProtection_ = sample.protectionCondition;
    aggregator_.add(sample);
    if (!intervalStart_) intervalStart_ = now;
    const std::chrono::milliseconds interval(publisher_->settings().intervalMs);
    if (now - *intervalStart_ < interval) return;
    // On the interval's grid, not from this poll: the polls' own spacing would
    // otherwise stretch every interval and the rate would fall short.
    *intervalStart_ += interval;
    // With 1000 ms and a start at 0, a poll at 1040 publishes and moves the start to 1000, so the
    // next is due at 2000. A poll at 3500 would leave the start 2500 ms behind and make the
    // following polls publish one by one, so the grid restarts at 3500.
    if (now - *intervalStart_ >= interval) intervalStart_ = now;  // after a gap in the polls
    if (const auto summary = aggregator_.take())
        publisher_->publish("measure", measureJson(*summary, QDateTime::currentDateTime()));
}

void TelemetryFeed::state(SupplyStateSnapshot s) {
    if (!publisher_ || ended_) return;
    s.connected = s.connected && supplyAccepted_;
    if (lastState_) {
        // Taking over the new run seconds makes the comparison ignore them.
        SupplyStateSnapshot a = *lastState_;
        a.runSeconds = s.runSeconds;
        if (a == s) return;
    }
    // No earlier state counts as not running: a first snapshot of a running sequence sends
    // sequenceStart, one at rest no event.
    const bool wasRunning = lastState_ && lastState_->sequenceRunning;
    if (s.sequenceRunning != wasRunning)
        event(s.sequenceRunning ? telemetry_event::sequenceStart : telemetry_event::sequenceStop,
              {{"runSeconds", qint64(s.runSeconds)}});
    lastState_ = s;
    publisher_->publishState(stateJson(s, QDateTime::currentDateTime()));
}

void TelemetryFeed::connectionStarted(const SupplyStateSnapshot& s) {
    programEnding_ = false;
    event(telemetry_event::connectionStarted, {{"address", s.address}});
    state(s);
}

void TelemetryFeed::supplyAccepted(SupplyStateSnapshot s) {
    // A late acceptance leaves supplyAccepted_ false, so state() cannot say connected.
    if (programEnding_) return;
    supplyAccepted_ = true;
    if (lastState_) s.manualMode = lastState_->manualMode;
    state(s);
}

void TelemetryFeed::connectionEnded(const SupplyStateSnapshot& s) {
    // Cleared before state(), so the snapshot goes out as unconnected whatever it holds.
    supplyAccepted_ = false;
    const bool lost = s.sequenceRunning && !programEnding_;
    event(lost ? telemetry_event::linkLost : telemetry_event::connectionEnded, {{"address", s.address}});
    state(s);
}

void TelemetryFeed::programEnding() {
    programEnding_ = true;
    supplyAccepted_ = false;
}

void TelemetryFeed::event(const char* name, const QJsonObject& fields) {
    if (!publisher_ || ended_) return;
    publisher_->publish("event", eventJson(QString::fromLatin1(name), fields, QDateTime::currentDateTime()));
}

void TelemetryFeed::end(std::chrono::milliseconds timeout) {
    if (!publisher_ || ended_) return;
    event(telemetry_event::programEnd);
    const QDateTime now = QDateTime::currentDateTime();
    publisher_->publishState(offlineStateJson(QStringLiteral("program ended"), &now));
    // Set after programEnd, because event() returns early once it is set; a second end() then does
    // nothing.
    ended_ = true;
    publisher_->finish(timeout);
}

TelemetryCounters TelemetryFeed::counters() const {
    // The refusal travels in the state field, where statusText() picks it up.
    if (!publisher_) return {0, 0, 0, false, problem_};
    return publisher_->counters();
}

QString TelemetryFeed::statusText() const {
    const TelemetryCounters c = counters();
    if (!publisher_) return QStringLiteral("MQTT: off: %1").arg(c.state);
    return QStringLiteral("MQTT: %1, sent %2, dropped %3").arg(c.state).arg(c.sent).arg(c.dropped);
}

}  // namespace psu
