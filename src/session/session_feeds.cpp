// The session's feeds: every pass into the run's history and the telemetry, on
// the session's thread and under its lock, with the pass's own values; and the
// events of the run and the connection that both mark.

#include <QDateTime>

#include "session/supply_session.h"
#include "telemetry/telemetry_feed.h"
#include "util/clock.h"

namespace psu {

namespace {

// The length is passed on, so a zero byte inside the answer does not cut the text, and each byte
// becomes one character whatever its value.
QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Built from the link's current snapshot instead of a pass: it neither counts in passes_ nor
// touches pending_, so a view can fill itself before the first pass without taking a delivery
// meant for later.
SessionDelivery SupplySession::startupDelivery() const {
    auto g = lock();
    SessionDelivery d;
    d.latest = sampleOf(link_->snapshot(), tickCount());
    d.update = psu::startupUpdate(d.latest);
    d.bars = bars_;
    return d;
}

// Called by handlePass, which holds the lock and hands over the snapshot its sample was made from,
// so history and telemetry describe the same moment.
void SupplySession::feedPass(const Sample& sample, const LinkSnapshot& values) {
    // Out-of-range and not-a-number answers are markers on the readouts, not values.
    if (sample.kinds.measured())
        history_.addReport(sample.tickMs, QDateTime(), sample.reading.volt, sample.reading.curr);
    // Only a change is marked: conditions 0, 3, 3, 0 over four passes give one "Protection
    // condition 3" and one "cleared".
    if (sample.protectionCondition != historyProtection_) {
        historyProtection_ = sample.protectionCondition;
        recordHistoryEvent(historyProtection_ == 0 ? QStringLiteral("Protection condition cleared")
                                                   : QStringLiteral("Protection condition %1").arg(historyProtection_));
    }
    if (!telemetry_) return;
    // A pass of a connection that has ended does not make it connected again.
    telemetry_->state(telemetryState(values, connectionOpen_));
    // The state goes first, so the report follows the state of its own pass.
    telemetry_->pollReport(sample);
}

// Callers such as recordConnectionEvent hold the lock already, so it has to be one that the same
// thread can take again.
void SupplySession::recordHistoryEvent(const QString& text) {
    auto g = lock();
    history_.addEvent(tickCount(), QDateTime(), text);
}

void SupplySession::clearHistory() { history_.clear(); }

// Takes no lock, so the caller must hold it: the link's values come from the snapshot, the rest
// from the session's own fields and dev_.
SupplyStateSnapshot SupplySession::telemetryState(const LinkSnapshot& values, bool connected) const {
    SupplyStateSnapshot s;
    s.connected = connected;
    // Not identity_, which resumeRun fills from the journal before any supply has answered; this
    // one is set from dev_ in rememberIdentity.
    s.identity = latin1(identityAnswered_);
    s.address = connectionAddress_;
    s.sequenceRunning = values.sequenceRunning;
    s.runSeconds = values.runSeconds;
    s.manualMode = manualMode_;
    s.outputOn = dev_->outputOn;
    s.voltageSetpoint = dev_->voltageSetpoint;
    s.currentSetpoint = dev_->currentSetpoint;
    s.maxVoltage = values.maxVoltage;
    s.maxCurrent = values.maxCurrent;
    return s;
}

// A null feed switches telemetry off, as the other feeds test the pointer before they use it.
void SupplySession::setTelemetry(std::shared_ptr<TelemetryFeed> feed, const QString& fieldsAddress) {
    auto g = lock();
    telemetry_ = std::move(feed);
    if (!telemetry_ || !telemetry_->publishing()) return;
    telemetry_->event(telemetry_event::programStart);
    // Online from the start, with or without a supply; the passes correct the rest.
    SupplyStateSnapshot s = telemetryState(link_->snapshot(), false);
    // Before the first connection there is no address to show. The fallback goes into this copy
    // only; connectionAddress_ stays empty.
    if (s.address.isEmpty()) s.address = fieldsAddress;
    telemetry_->state(s);
}

void SupplySession::setManualMode(bool on) {
    auto g = lock();
    manualMode_ = on;
}

void SupplySession::recordConnectionEvent(bool started, const QString& address) {
    auto g = lock();
    recordHistoryEvent(started ? QStringLiteral("Connection started") : QStringLiteral("Connection ended"));
    connectionOpen_ = started;
    // The address is kept when the connection ends, so the state sent with the ending still names
    // it.
    if (started && !address.isEmpty()) connectionAddress_ = address;
    if (!telemetry_) return;
    const SupplyStateSnapshot s = telemetryState(link_->snapshot(), started);
    if (started)
        telemetry_->connectionStarted(s);
    else
        telemetry_->connectionEnded(s);
}

void SupplySession::feedSupplyAccepted() {
    auto g = lock();
    if (telemetry_) telemetry_->supplyAccepted(telemetryState(link_->snapshot(), true));
}

// History and telemetry get the event in any case; the events file takes it only if a sequence
// runs or the run's log exists, otherwise the returned text is empty.
QString SupplySession::recordLinkEvent(const QString& text) {
    auto g = lock();
    recordHistoryEvent(text);
    if (telemetry_) telemetry_->event(telemetry_event::linkEvent, {{"text", text}});
    return recordEvent(text);
}

void SupplySession::programEnding() {
    auto g = lock();
    if (telemetry_) telemetry_->programEnding();
}

void SupplySession::endTelemetry() {
    auto g = lock();
    if (telemetry_) telemetry_->end();
}

void SupplySession::feedLogRow(const LogRowResult& result, const QString& file) {
    // Skipped rows do not get this far, as writeLogRowLocked returns before the call.
    if (result.outcome == LogRowResult::Outcome::Failed || !telemetry_) return;
    telemetry_->event(telemetry_event::logRowWritten, {{"file", file}});
}

void SupplySession::feedSequenceFinished() {
    recordHistoryEvent(QStringLiteral("Sequence finished"));
    if (telemetry_) telemetry_->event(telemetry_event::sequenceFinished);
}

}  // namespace psu
