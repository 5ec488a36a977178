#include "session/supply_session.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include "link/scpi_text.h"
#include "session/session_connection.h"
#include "session/session_reports.h"
#include "util/clock.h"
#include "util/number_text.h"

namespace psu {

// The journal is written at least this often in run seconds.
constexpr int32_t journalPeriodS = 10;

SupplySession::SupplySession(std::shared_ptr<DeviceValues> dev, std::shared_ptr<LinkState> link)
    : dev_(std::move(dev)), link_(std::move(link)), guard_(std::make_shared<SessionGuard>()),
      reports_(std::make_shared<Reports>(guard_)), connection_(std::make_unique<SessionConnection>()) {
    qRegisterMetaType<LogRowResult>();
    qRegisterMetaType<QueueOutcome>();
    qRegisterMetaType<SequenceEvaluation>();
    guard_->session = this;
    thread_.setObjectName(QStringLiteral("session"));
    setUpConnection();
}

SupplySession::~SupplySession() {
    guard_->detach();
    stopThread();
    tearDownConnection();
}

void SupplySession::startThread() {
    if (thread_.isRunning()) return;
    holdLinkTimer();
    moveToThread(&thread_);
    thread_.start();
    resumeLinkTimer();
}

void SupplySession::stopThread() {
    if (!thread_.isRunning()) return;
    QThread* home = QThread::currentThread();
    // The session's last act on its thread hands it back, then the thread ends.
    QMetaObject::invokeMethod(
        this,
        [this, home] {
            holdLinkTimer();
            moveToThread(home);
            thread_.quit();
        },
        Qt::BlockingQueuedConnection);
    thread_.wait();
}

void SupplySession::detachFromLink() { guard_->detach(); }

std::shared_ptr<LinkReports> SupplySession::linkReports() const { return reports_; }

int SupplySession::stepCount() const {
    auto g = lock();
    return stepCount_;
}

int SupplySession::curveStep() const {
    auto g = lock();
    return curveStep_;
}

void SupplySession::setStepCount(int steps) {
    auto g = lock();
    stepCount_ = steps;
}

QString SupplySession::sequenceFileName() const {
    auto g = lock();
    return sequenceFileName_;
}

void SupplySession::setSequenceFileName(const QString& path) {
    auto g = lock();
    sequenceFileName_ = path;
}

void SupplySession::setFiles(const QString& dataFolder, const QString& title) {
    auto g = lock();
    dataFolder_ = dataFolder;
    title_ = title;
}

void SupplySession::markRunStart() {
    auto g = lock();
    run_.runStartTime = QDateTime::currentDateTime();
    // A sequence loaded during a run: the journal follows the new files.
    writeJournalLocked();
}

void SupplySession::rememberIdentity() {
    auto g = lock();
    identity_ = dev_->identity();
    identityAnswered_ = identity_;
    userData_ = dev_->userData();
}

// ---- Passes ---------------------------------------------------------------------

void SupplySession::handlePass(bool measurementReport, int ms) {
    auto g = lock();
    ++passes_;
    // One snapshot: never a measured pair half-copied by the exchange.
    const LinkSnapshot values = link_->snapshot();
    Sample sample = sampleOf(values, tickCount());

    if (!pending_) pending_ = std::make_shared<SessionDelivery>();
    pending_->update = enterSample(stats_, sample);
    if (values.sequenceRunning) pending_->evaluation = evaluateLocked(values);
    // One row per multiple of six minutes of run time reached; a multiple already logged costs nothing.
    writeLogRowLocked(LogRowCause::Tick, values);
    // At least every 10 s of run time; a counter set back (Restart) writes at once.
    if (runExists_ && (values.runSeconds - journalSecond_ >= journalPeriodS || values.runSeconds < journalSecond_))
        writeJournalLocked();

    feedPass(sample, values);
    pending_->latest = sample;
    // A measurement report's ms is the time since the report before, not a poll time.
    if (measurementReport)
        pending_->measurementReport = true;
    else
        pending_->pollMs = ms;
    pending_->bars = bars_;
    // The windows hear of it at most once per measurement report (the link makes one
    // at most every 100 ms), and not again until they have taken it.
    if (measurementReport && !deliveryAnnounced_) {
        deliveryAnnounced_ = true;
        emit deliveryReady();
    }
}

std::shared_ptr<SessionDelivery> SupplySession::takeDelivery() {
    auto g = lock();
    deliveryAnnounced_ = false;
    return std::exchange(pending_, nullptr);
}

uint64_t SupplySession::passesHandled() const {
    auto g = lock();
    return passes_;
}

void SupplySession::applyLimits() {
    auto g = lock();
    const LinkSnapshot values = link_->snapshot();
    bars_.voltageMaximum = setpointBarMaximum(values.maxVoltage);
    bars_.currentMaximum = setpointBarMaximum(values.maxCurrent);
    // A bar above its new maximum clamps and sends. The supply comes out of its
    // reset with its own set-points: it gets the ones the panel shows, once.
    const bool voltageMoved = moveBar(true, bars_.voltage);
    const bool currentMoved = moveBar(false, bars_.current);
    if (!voltageMoved && !currentMoved) sendSetpoints();
    emit limitsApplied(bars_);
}

// ---- The run ----------------------------------------------------------------------

SequenceEvaluation SupplySession::evaluate() {
    auto g = lock();
    return evaluateLocked(link_->snapshot());
}

SequenceEvaluation SupplySession::evaluateLocked(const LinkSnapshot& values) {
    const SequenceEvaluation ev = psu::evaluateSequence(records_, stepCount_, values.runSeconds, values.sequenceRunning,
                                                        values.outputMask, run_.lastEvaluatedSecond);
    curveStep_ = ev.currentStep ? ev.currentStep->index : -1;
    link_->setMasks(ev.outputMask, ev.blinkMask);
    if (ev.currentStep) {
        const CurrentStep& step = *ev.currentStep;
        // The step's values, then its bars: a bar that moves wins, and sends.
        dev_->voltageSetpoint = step.voltage;
        dev_->currentSetpoint = step.current;
        moveBar(true, step.voltBar);
        moveBar(false, step.currBar);
    }
    // A change of the output sends the set-point command.
    if (ev.outputOn != dev_->outputOn) {
        dev_->outputOn = ev.outputOn;
        sendSetpoints();
    }
    // Said once per run: a Restart or a new START may give it more to do.
    const bool complete = values.sequenceRunning && sequenceComplete(records_, ev, stepCount_);
    if (complete && !completeReported_) {
        feedSequenceFinished();
        emit sequenceFinished();
    }
    completeReported_ = complete;
    return ev;
}

SequenceEvaluation SupplySession::startStop() {
    auto g = lock();
    link_->toggleSequenceRunning();
    run_.runStartTime = QDateTime::currentDateTime();
    // STOP is a pause: run time, lifetimes and the curve position stay; the
    // evaluation switches the main output off and leaves the lines as they are.
    const SequenceEvaluation ev = evaluateLocked(link_->snapshot());
    sendSetpoints();
    // START makes a run that a restart of the program can resume; STOP is a change of its state.
    if (link_->snapshot().sequenceRunning) runExists_ = true;
    writeJournalLocked();
    queueProtectionReadSoon();
    recordHistoryEvent(link_->snapshot().sequenceRunning ? QStringLiteral("Sequence START")
                                                         : QStringLiteral("Sequence STOP"));
    g.unlock();
    emit runChanged(ev);
    return ev;
}

SequenceEvaluation SupplySession::restart() {
    auto g = lock();
    link_->resetRunSecondsCounter();
    link_->resetRunSeconds();
    // Every lifetime starts again, and run second 0 is not charged.
    restartRun(records_, run_.lastEvaluatedSecond);
    link_->setSequenceRunning(true);
    run_.runStartTime = QDateTime::currentDateTime();
    const SequenceEvaluation ev = evaluateLocked(link_->snapshot());
    sendSetpoints();
    // The new run's row at its second 0, written now: the link counts on, and its
    // second 1 may come before the next pass. After the commands, so that a file
    // error cannot hold them up.
    writeLogRowLocked(LogRowCause::Restart, link_->snapshot());
    runExists_ = true;
    writeJournalLocked();
    queueProtectionReadSoon();
    recordHistoryEvent(QStringLiteral("Sequence Restart"));
    g.unlock();
    emit runChanged(ev);
    return ev;
}

void SupplySession::queueProtectionReadSoon() {
    // The set-point command goes first; the status it leaves is worth a read.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QTimer::singleShot(200, this,
                               [this] { emit protectionReadQueued(link_->queueCommand(mailbox::protRead)); });
        },
        Qt::QueuedConnection);
}

// ---- Files --------------------------------------------------------------------------

void SupplySession::writeLogRow(LogRowCause cause) {
    auto g = lock();
    writeLogRowLocked(cause, link_->snapshot());
}

void SupplySession::writeLogRowLocked(LogRowCause cause, const LinkSnapshot& values) {
    // A Restart's row is the new run's second 0, whatever the link has counted since the reset.
    const auto runSeconds = cause == LogRowCause::Restart ? 0u : static_cast<uint32_t>(values.runSeconds);
    if (!takeLogRowTurn(cause, runSeconds, run_.lastLoggedSecond, run_.lastLoggedMultiple, logRowPeriod_)) return;
    LogRowRequest request;
    request.runStartTime = run_.runStartTime;
    // The turn is taken: the row goes out whatever the memory says now.
    request.forced = true;
    request.now = QDateTime::currentDateTime();
    request.statusFlags = stats_.statusFlags;
    request.header.sequenceFileName = sequenceFileName_;
    request.header.title = title_;
    request.header.address = address_;
    request.runSeconds = runSeconds;
    request.header.identity = identity_;
    request.header.userData = userData_;
    const LogRowResult result = psu::writeLogRow(dataFolder_, request, run_.lastLoggedSecond, stats_.log);
    if (result.outcome == LogRowResult::Outcome::Skipped) return;
    const QString file = logFolder(dataFolder_) + logFileName(request.runStartTime);
    feedLogRow(result, file);
    emit logRowDone(result, file);
}

QString SupplySession::recordEvent(const QString& text) {
    auto g = lock();
    const bool logExists = QFileInfo::exists(logFolder(dataFolder_) + logFileName(run_.runStartTime));
    if (!link_->snapshot().sequenceRunning && !logExists) return {};
    return appendLinkEvent(dataFolder_, run_.runStartTime, QDateTime::currentDateTime(), text);
}

void SupplySession::setLogRowPeriod(uint32_t seconds) {
    auto g = lock();
    logRowPeriod_ = seconds;
}

void SupplySession::clearDisplayStatistics() {
    auto g = lock();
    psu::clearDisplayStatistics(stats_);
}

// ---- Set-points -------------------------------------------------------------------

void SupplySession::setStartSetpoints(double voltage, double current) {
    auto g = lock();
    dev_->voltageSetpoint = voltage;
    dev_->currentSetpoint = current;
}

bool SupplySession::moveBar(bool voltage, int position) {
    const std::optional<double> setpoint = voltage ? moveSetpointBar(bars_.voltage, bars_.voltageMaximum, position)
                                                   : moveSetpointBar(bars_.current, bars_.currentMaximum, position);
    if (!setpoint) return false;
    (voltage ? dev_->voltageSetpoint : dev_->currentSetpoint) = *setpoint;
    sendSetpoints();
    return true;
}

void SupplySession::moveVoltageBar(int position) {
    auto g = lock();
    moveBar(true, position);
}

void SupplySession::moveCurrentBar(int position) {
    auto g = lock();
    moveBar(false, position);
}

void SupplySession::enterSetpoint(bool voltage, double typed) {
    auto g = lock();
    // Up to 110 % of the supply's maximum passes; above it, the maximum itself.
    const LinkSnapshot values = link_->snapshot();
    const double limit = voltage ? values.maxVoltage : values.maxCurrent;
    const double setpoint = typed > 1.1 * limit ? limit : typed;
    (voltage ? dev_->voltageSetpoint : dev_->currentSetpoint) = setpoint;
    // The bar follows (a real move truncates to its step and sends), then the set-point goes once more.
    moveBar(voltage, barPosition(setpoint));
    sendSetpoints();
}

void SupplySession::enterVoltage(double typed) { enterSetpoint(true, typed); }

void SupplySession::enterCurrent(double typed) { enterSetpoint(false, typed); }

void SupplySession::setOutputOn(bool on) {
    auto g = lock();
    dev_->outputOn = on;
    sendSetpoints();
}

void SupplySession::sendSetpoints() {
    auto g = lock();
    const std::string text = setpointCommand(dev_->voltageSetpoint, dev_->currentSetpoint, dev_->outputOn);
    const QueueOutcome outcome = link_->queueSetpointCommand(text);
    emit setpointCommandQueued(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), outcome);
    emit setpointsChanged();
}

SetpointBars SupplySession::setpointBars() const {
    auto g = lock();
    return bars_;
}

}  // namespace psu
