// The session's connection to the supply: Connect and Disconnect, the commands
// of the communication window, what the client thread reports about the link,
// the reconnect tries with their waits, and the health line. The reports are
// handled on the session's thread; the commands may come from any thread.

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "files/connection_settings.h"
#include "files/ini_file.h"
#include "link/scpi_text.h"
#include "link/supply_client_thread.h"
#include "session/link_text.h"
#include "session/session_connection.h"
#include "session/session_reports.h"
#include "session/supply_session.h"
#include "util/clock.h"
#include "util/duration.h"

namespace psu {

namespace {
QString utf8(const std::string& text) { return QString::fromStdString(text); }
QString latin1(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }
}  // namespace

void SupplySession::setUpConnection() {
    qRegisterMetaType<IdentityField>();
    qRegisterMetaType<SetpointBars>();
    qRegisterMetaType<SequenceEvaluation>();
    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, this, [this] { onLinkTimer(); });
    connection_->timer = timer;
    onLinkTimer();
    timer->start();
}

void SupplySession::holdLinkTimer() { connection_->timer->stop(); }

void SupplySession::resumeLinkTimer() {
    QTimer* timer = connection_->timer;
    QMetaObject::invokeMethod(
        timer, [timer] { timer->start(); }, Qt::QueuedConnection);
}

void SupplySession::tearDownConnection() {
    auto g = lock();
    connection_->policy.stop();
    stopClientThread(*link_);
}

// ---- Where Connect dials --------------------------------------------------------

void SupplySession::setAddressFields(const QString& host, const QString& portText) {
    auto g = lock();
    connection_->fieldsHost = host;
    connection_->fieldsPort = portText;
    followAddressInUse();
}

void SupplySession::setConfigFile(const QString& path) {
    auto g = lock();
    connection_->configFile = path;
}

SupplySession::Address SupplySession::addressInUse() const {
    auto g = lock();
    const SessionConnection& c = *connection_;
    if (!c.dialled) return {c.fieldsHost, c.fieldsPort};
    return {utf8(c.host), QString::number(c.port)};
}

void SupplySession::followAddressInUse() { address_ = addressInUse().host; }

// ---- Connect and Disconnect -----------------------------------------------------

bool SupplySession::connectTo(const QString& host, const QString& portText) {
    auto g = lock();
    connection_->fieldsHost = host;
    connection_->fieldsPort = portText;
    return connectWith(host, portText, HandshakeKind::fresh());
}

bool SupplySession::connectToAddressFields() {
    auto g = lock();
    return connectWith(connection_->fieldsHost, connection_->fieldsPort, HandshakeKind::fresh());
}

bool SupplySession::resumeConnection(const QString& host, int port, const std::string& identity) {
    auto g = lock();
    connection_->fieldsHost = host;
    connection_->fieldsPort = QString::number(port);
    // The run's supply: a reconnect during the run looks for it too.
    connection_->acceptedIdentity = identity;
    emit logEntry(QStringLiteral("Resuming the run on ") + linkText(identity));
    return connectWith(host, QString::number(port), HandshakeKind::resuming(identity));
}

bool SupplySession::connectWith(const QString& host, const QString& portText, HandshakeKind kind) {
    // A port the resolver would wrap round (70000 dials 4464) is not dialled at all.
    const std::string port = portText.toStdString();
    if (!tcpPortNumber(port)) {
        emit logEntry(utf8(invalidPortText(port)));
        return false;
    }
    SessionConnection& c = *connection_;
    link_->receiveTimeoutMs = 2000;
    c.policy.userConnected();
    // A thread still named here would never be told to end: tell it now.
    stopClientThread(*link_);
    c.host = host.toStdString();
    startClientThread(LinkContext{dev_, link_, reports_}, c.host, port, std::move(kind));
    c.port = link_->supplyPort.load();
    c.dialled = true;
    followAddressInUse();
    announceConnection(true);
    emit logEntry(QStringLiteral("Connect click end"));
    return true;
}

void SupplySession::disconnectSupply() {
    auto g = lock();
    // The user's Disconnect, the close and a refused supply: no reconnect after any of them.
    connection_->policy.stop();
    stopClientThread(*link_);
    announceConnection(false);
}

bool SupplySession::awaitFarewell(std::chrono::milliseconds bound) const {
    if (thread() == QThread::currentThread()) return link_->liveThreads() == 0;
    return link_->waitForThreads(bound, nullptr);
}

void SupplySession::announceConnection(bool connected) {
    // Posted: the views hear of it once the command's caller has gone on.
    QMetaObject::invokeMethod(
        this,
        [this, connected] {
            // The history's mark and the telemetry's connection, then the views.
            recordConnectionEvent(connected, addressInUse().text());
            emit connectionChanged(connected);
        },
        Qt::QueuedConnection);
}

void SupplySession::logNote(const QString& text) { emit logEntry(text); }

bool SupplySession::connected() const {
    auto g = lock();
    return link_->clientThread != nullptr;
}

bool SupplySession::isCurrent(const SupplyClientThread* thread) const {
    // A thread that was told to end already is no longer the connection.
    return link_->clientThread.get() == thread;
}

void SupplySession::setReconnect(bool on) { link_->reconnect = on; }

void SupplySession::storeReconnect(bool on) {
    auto g = lock();
    link_->reconnect = on;
    // Turned off between two tries: the connection ends as it always did.
    if (!on && connection_->policy.reconnecting()) disconnectSupply();
    if (connection_->configFile.isEmpty()) return;
    try {
        ConnectionSettings settings;
        settings.reconnect = on;
        writeConnectionSettings(connection_->configFile, settings);
    } catch (const FileError& e) {
        emit logEntry(QStringLiteral("Setting not stored: ") + e.message());
    }
}

ReconnectPolicy SupplySession::reconnectPolicy() const {
    auto g = lock();
    return connection_->policy;
}

// ---- Commands of the communication window ----------------------------------------

// Logged when queued: the log shows what the link will send, in the order it is
// given. A full queue refuses the command, and says so.
QueueOutcome SupplySession::queueLogged(int code, const std::string& text) {
    const QueueOutcome outcome = link_->queueCommand(code, text);
    emit commandQueued(code, latin1(text), outcome);
    return outcome;
}

QueueOutcome SupplySession::sendLine(const std::string& text) {
    auto g = lock();
    return queueLogged(mailbox::sendAndLog, text);
}

QueueOutcome SupplySession::sendUout() {
    auto g = lock();
    const int32_t mask = link_->snapshot().outputMask;
    // The polls send the new lines even before the next exchange copies them over.
    link_->setPolledOutputMask(mask);
    return queueLogged(mailbox::sendText, uoutCommand(mask));
}

QueueOutcome SupplySession::setDetailedLogging(bool on) {
    auto g = lock();
    return queueLogged(on ? mailbox::detailedOn : mailbox::detailedOff, {});
}

QueueOutcome SupplySession::setMeasureAutomatic(bool on) {
    auto g = lock();
    link_->setMeasurementPaused(!on);
    return queueLogged(on ? mailbox::poll : mailbox::idle, {});
}

QueueOutcome SupplySession::setPulsing(bool on) {
    auto g = lock();
    return queueLogged(on ? mailbox::pulsingOn : mailbox::pulsingOff, {});
}

QueueOutcome SupplySession::generatePulses() {
    auto g = lock();
    return queueLogged(mailbox::pulseBurst, {});
}

void SupplySession::readProtectionStatus() { emit protectionReadQueued(link_->queueCommand(mailbox::protRead)); }

// ---- The client thread's reports --------------------------------------------------

void SupplySession::logPendingStatus() {
    // Only ever touched inside the synchronised steps, on this thread.
    const QString text = linkText(link_->pendingStatus);
    link_->pendingStatus.clear();
    emit logEntry(text);
}

void SupplySession::onIdentityRead(IdentityField field) {
    rememberIdentity();
    emit identityRead(field);
}

void SupplySession::onSupplyAccepted(const SupplyClientThread* thread) {
    auto g = lock();
    if (!isCurrent(thread)) return;
    SessionConnection& c = *connection_;
    // The supply a run is on from now: a reconnect during the run must find it again.
    c.acceptedIdentity = dev_->identity();
    setConnection(utf8(c.host), c.port, c.acceptedIdentity);
    // Identified and configured: a connection worth offering at the next start.
    rememberConnection();
    feedSupplyAccepted();
    emit supplyAccepted();
}

void SupplySession::noteLinkEvent(const QString& text) {
    // Beside the measurement log, on the history's time axis and to the telemetry;
    // the views hear what became of the events file.
    emit linkEvent(text, recordLinkEvent(text));
}

void SupplySession::rememberConnection() {
    const SessionConnection& c = *connection_;
    if (c.configFile.isEmpty()) return;
    try {
        writeConnectionSettings(c.configFile, {utf8(c.host), c.port, std::nullopt});
    } catch (const FileError& e) {
        // The connection itself is fine; a message box would only be in the way.
        emit logEntry(QStringLiteral("Connection not remembered: ") + e.message());
    }
}

void SupplySession::onLinkLost(const SupplyClientThread* thread, bool threadEnding) {
    auto g = lock();
    if (!isCurrent(thread)) return;
    SessionConnection& c = *connection_;
    const QString reason = utf8(link_->health.snapshot().lostReason);
    const QString text = c.policy.reconnecting()
                             ? QStringLiteral("Reconnect attempt %1 failed: %2").arg(c.policy.attempt()).arg(reason)
                             : QStringLiteral("Link lost: ") + reason;
    emit logEntry(text);
    noteLinkEvent(text);
    if (!threadEnding) return;  // reconnecting is off: the thread goes on as it always did
    if (!link_->reconnect) {
        // Switched off since the thread decided: end as without it.
        disconnectSupply();
        return;
    }
    if (!c.policy.reconnecting()) {
        c.reconnectHost = c.host;
        c.reconnectPort = std::to_string(c.port);
    }
    c.policy.linkLost(tickCount());
    paceLinkTimer();
    stopClientThread(*link_);
    if (const auto at = c.policy.nextAttemptAt())
        emit logEntry(QStringLiteral("Next reconnect attempt in %1 s").arg((*at - tickCount() + 500) / 1000));
}

void SupplySession::onLinkRestored(const SupplyClientThread* thread) {
    auto g = lock();
    if (!isCurrent(thread)) return;
    SessionConnection& c = *connection_;
    if (c.policy.reconnecting()) link_->health.reconnected();
    c.policy.restored();
    paceLinkTimer();
    const LinkSnapshot values = link_->snapshot();
    const std::string runTime = values.sequenceRunning ? formatDurationLong(values.runSeconds) : std::string();
    const int64_t outage = link_->health.snapshot().lastOutageMs;
    emit logEntry(utf8(restoredText(outage, runTime)));
    // The events file keeps the two apart: one line per event.
    noteLinkEvent(utf8(restoredText(outage, {})));
    if (!runTime.empty()) noteLinkEvent(QStringLiteral("Sequence resumed at ") + utf8(runTime));
}

void SupplySession::onSupplyRefused(const SupplyClientThread* thread, const std::string& answered) {
    auto g = lock();
    if (!isCurrent(thread)) return;
    SessionConnection& c = *connection_;
    // A refused first connect is told as it always was; a refused try ends the tries.
    if (!c.policy.reconnecting()) return;
    const QString text = linkText(refusedReconnectText(c.policy.attempt(), answered));
    emit logEntry(text);
    noteLinkEvent(text);
    c.policy.stop();
}

void SupplySession::onSupplyMismatch(const SupplyClientThread* thread, const std::string& answered) {
    auto g = lock();
    if (!isCurrent(thread)) return;
    const SessionConnection& c = *connection_;
    const std::string address = c.host + ":" + std::to_string(c.port);
    const QString text = linkText(differentSupplyText(address, answered, c.acceptedIdentity));
    emit logEntry(text);
    noteLinkEvent(text);
    // The run stops where it is, as a STOP but keeping its start (its log and
    // events file), and nothing more goes to the address until the user acts.
    haltRun();
    disconnectSupply();
}

void SupplySession::onSettingsReadBack(const SupplyClientThread* thread, const std::string& answer) {
    auto g = lock();
    if (!isCurrent(thread)) return;
    const QString text = linkText(readBackText(answer));
    emit logEntry(text);
    noteLinkEvent(text);
}

// ---- The reconnect tries and the health line ---------------------------------------

void SupplySession::onLinkTimer() {
    auto g = lock();
    SessionConnection& c = *connection_;
    const int64_t now = tickCount();
    // One try at a time, and only once the lost connection has said its farewell:
    // a late farewell would switch the new connection's output off.
    if (c.policy.due(now) && link_->liveThreads() == 0) startReconnectAttempt();

    // A little short of a second, so that a one-second timer that fires early still refreshes.
    if (now - c.rateTick >= 950) {
        const LinkHealthSnapshot health = link_->health.snapshot();
        if (c.rateTick > 0)
            c.pollsPerSecond = static_cast<double>(health.pollAnswers - c.answersAtRate) * 1000.0 /
                               static_cast<double>(now - c.rateTick);
        c.answersAtRate = health.pollAnswers;
        c.rateTick = now;
        emit healthChanged(healthText());
    }
    paceLinkTimer();
}

QString SupplySession::healthText() const {
    auto g = lock();
    return utf8(psu::healthText(link_->health.snapshot(), link_->clientThread != nullptr, connection_->pollsPerSecond));
}

void SupplySession::paceLinkTimer() {
    // Fast only while a reconnect is pending: then a due try starts within 100 ms.
    // Otherwise the timer refreshes the health line once a second and an idle
    // program is not woken ten times a second for nothing.
    QTimer* timer = connection_->timer;
    const int interval = connection_->policy.reconnecting() ? 100 : 1000;
    if (timer->interval() != interval) timer->setInterval(interval);
}

void SupplySession::startReconnectAttempt() {
    SessionConnection& c = *connection_;
    c.policy.attemptStarted();
    emit logEntry(QStringLiteral("Reconnect attempt %1 to %2:%3")
                      .arg(c.policy.attempt())
                      .arg(utf8(c.reconnectHost), utf8(c.reconnectPort)));
    // During a run the try resumes it, on the run's supply only and without a reset.
    startClientThread(LinkContext{dev_, link_, reports_}, c.reconnectHost, c.reconnectPort,
                      reconnectHandshake(link_->snapshot().sequenceRunning, c.acceptedIdentity));
}

}  // namespace psu
