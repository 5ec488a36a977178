#pragma once
// The supply session: the connection to the supply, the run of the sequence,
// the statistics, the measurement log and the events file, kept apart from the
// windows. Every report of the client thread is handled on the session's own
// thread, so a busy or stuck window thread never holds up the run or the link:
// the channels switch, the set-points go out, the log rows are written and a
// lost link is connected again on time. The windows are views: they call the
// commands below and show what the deliveries and signals tell.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "files/measurement_log.h"
#include "files/run_journal.h"
#include "link/command_queue.h"
#include "link/link_reports.h"
#include "link/link_state.h"
#include "link/reconnect_policy.h"
#include "link/resume_check.h"
#include "sequence/run_state.h"
#include "sequence/sequence_records.h"
#include "sequence/sequence_runner.h"
#include "sequence/statistics.h"
#include "session/setpoint_control.h"
#include "util/device_values.h"

namespace psu {

struct SessionConnection;

// One poll pass, taken from one snapshot of the link's values.
struct Sample {
    int64_t tickMs = 0;   // when the session took it (tickCount)
    LinkSnapshot values;  // run second, measurements, registers, outputs
    MeasurementSample measurement;
    SampleUpdate update;  // the readouts' values (P, R), statistics texts, status line
};

// What reaches the windows at once: every pass since the last delivery (for the
// history and the telemetry) and the latest state for the readouts.
struct SessionDelivery {
    std::vector<Sample> passes;  // oldest first; never empty
    // The latest quick pass's time since the poll before (what the link times for
    // the poll-time display); none when every pass since was a measurement report.
    std::optional<int> pollMs;
    std::optional<SequenceEvaluation> evaluation;  // the latest, when the run was evaluated since
    SetpointBars bars;
};

class SupplySession : public QObject {
    Q_OBJECT

public:
    SupplySession(std::shared_ptr<DeviceValues> dev, std::shared_ptr<LinkState> link);
    ~SupplySession() override;

    // From here on the passes are handled on the session's own thread. Without
    // it (tests) they are handled by the thread the session was created on.
    void startThread();
    // Waits for the session's thread to end; the session is back on the calling
    // thread, without reconnect tries or health line from then on.
    void stopThread();
    // No report of a client thread reaches the session from now on.
    void detachFromLink();

    // What the session's client threads report to it (tests and benches play the link through it).
    std::shared_ptr<LinkReports> linkReports() const;

    // ---- The sequence, shared with the grids: touch it only while holding lock() ----
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }
    SequenceRecords& records() { return records_; }
    RunState& runState() { return run_; }
    Statistics& statistics() { return stats_; }
    int stepCount() const;
    void setStepCount(int steps);
    // The curve step in force at the last evaluation, from 0; -1: none.
    int curveStep() const;
    QString sequenceFileName() const;
    void setSequenceFileName(const QString& path);
    // Where the measurement log and the events go, and the title its header names.
    void setFiles(const QString& dataFolder, const QString& title);
    // The run starts a new measurement log from now.
    void markRunStart();

    // ---- Commands; each runs whole under the session's lock ------------------------
    // One evaluation applied to the link and the set-points; returned for the views.
    SequenceEvaluation evaluate();
    // START/STOP: the run switched, one evaluation, the set-points sent; the
    // protection status is read 200 ms later.
    SequenceEvaluation startStop();
    // Restart: run time back to 0, every lifetime anew, the new run's row at second 0.
    SequenceEvaluation restart();
    // One measurement-log row when one is due for cause; the outcome comes as logRowDone.
    void writeLogRow(LogRowCause cause);
    // An event line in the events file beside the measurement log, while a run
    // exists. Returns what went wrong, or empty (also when nothing was written).
    QString recordEvent(const QString& text);
    void clearDisplayStatistics();
    // Rows every `seconds` of run time instead of six minutes (tests of long runs).
    void setLogRowPeriod(uint32_t seconds);

    // Set-points, as the readouts' bars and edits change them.
    void setStartSetpoints(double voltage, double current);
    void moveVoltageBar(int position);
    void moveCurrentBar(int position);
    void enterVoltage(double typed);
    void enterCurrent(double typed);
    void setOutputOn(bool on);
    // The set-point command with the current values, into the link's queue.
    void sendSetpoints();
    SetpointBars setpointBars() const;

    // One poll pass as the link reports it (measurementReport: the link's report at
    // most every 100 ms, which the windows hear of). Public for tests that play the link.
    void handlePass(bool measurementReport, int ms);
    // The supply's limits are known: the bars take them; set-points sent once.
    void applyLimits();

    // The supply's identity and user data, copied for the log header. Called on
    // the thread that writes them into DeviceValues (the handshake's synchronised step).
    void rememberIdentity();

    // ---- The run journal: what a run needs to go on after the program ended without stopping it.
    // The supply of the connection accepted now (copies: the host is the window thread's).
    void setConnection(const QString& host, int port, const std::string& identity);
    // The run of a journal that was left open goes on: its records, its second, its
    // files (no new header), its supply; running if it was. The events file says so.
    void resumeRun(const RunJournal& journal, const QDateTime& now);
    // The program ends normally: a stopped run's journal is marked finished; a
    // running one stays open, to be resumed.
    void endRun();
    // Where the current run's journal is (empty while no run exists).
    QString journalPath() const;

    // The passes since the last take; null when none came.
    std::shared_ptr<SessionDelivery> takeDelivery();
    // Passes handled since the start (diagnostics and tests).
    uint64_t passesHandled() const;

    // ---- The connection (session_connection.cpp); any thread, under the session's lock ----
    // What the communication window's address and port fields say: where Connect
    // dials, and the address in use until the first Connect.
    void setAddressFields(const QString& host, const QString& portText);
    // Where an accepted connection (Address, Port) and "Reconnect automatically"
    // are kept (ZarnPSU.ini); empty: nowhere (test windows).
    void setConfigFile(const QString& path);
    // Connect: the fields take host and port, and a new client thread dials them
    // with the fresh handshake ("*rst"). A port that is no TCP port is logged
    // ("Invalid port: ...") and not dialled: false.
    bool connectTo(const QString& host, const QString& portText);
    // Connect to what the fields say (the front panel's "&Connect").
    bool connectToAddressFields();
    // Connects to a run's supply to go on with the run: no reset, and on only
    // with the supply of that identity (a reconnect during the run looks for it too).
    bool resumeConnection(const QString& host, int port, const std::string& identity);
    // Disconnect: the current client thread is told to end (it says farewell on
    // its own); no reconnect follows. Harmless without a connection.
    void disconnectSupply();
    // A client thread is the connection: from Connect to Disconnect, but for the
    // waits between two tries of a reconnect.
    bool connected() const;
    // "Reconnect automatically": as read at start (setReconnect), or as the user
    // changes it (storeReconnect also keeps it in ZarnPSU.ini and, turned off
    // between two tries, ends the connection as a Disconnect).
    void setReconnect(bool on);
    void storeReconnect(bool on);
    // A copy of the reconnect policy, for the views (the wait before the next try).
    ReconnectPolicy reconnectPolicy() const;

    // The address in use: the fields' host and port before the first Connect, the
    // connection's after it. The log header, the telemetry and the status texts name it.
    struct Address {
        QString host;
        QString port;
        QString text() const { return host + QLatin1Char(':') + port; }
    };
    Address addressInUse() const;
    // The health line as it stands (healthChanged says each new one).
    QString healthText() const;

    // The commands of the communication window, into the link's queue. Each says
    // what became of it through commandQueued as well.
    // A line to send whose answer is logged (the console, the hidden menu items).
    QueueOutcome sendLine(const std::string& text);
    // The requested user outputs ("UOUT n"); the polls use them at once.
    QueueOutcome sendUout();
    QueueOutcome setDetailedLogging(bool on);
    // "Measure automatic": off, an empty queue means idle instead of poll.
    QueueOutcome setMeasureAutomatic(bool on);
    QueueOutcome setPulsing(bool on);
    QueueOutcome generatePulses();
    // The protection status read (the link asks for it while the condition shows a trip).
    void readProtectionStatus();

signals:
    // A delivery waits (said once until it is taken).
    void deliveryReady();
    // A set-point command went into the link's queue (or was refused).
    void setpointCommandQueued(const QString& text, psu::QueueOutcome outcome);
    // The protection status read went into the link's queue (or was refused).
    void protectionReadQueued(psu::QueueOutcome outcome);
    // A log row was tried. file: the log file it went to.
    void logRowDone(const psu::LogRowResult& result, const QString& file);
    // The run has nothing left to do (said once per run).
    void sequenceFinished();
    // The journal could not be written (said once until a write succeeds again).
    void journalProblem(const QString& text);

    // ---- The connection ------------------------------------------------------------
    // One entry for the communication log (status lines that came together joined by
    // CR LF), in the order the link made them.
    void logEntry(const QString& text);
    // A command of the communication window went into the link's queue (outcome
    // queued or replaced) or was refused: the log names it (code, text as in LinkState::queueCommand).
    void commandQueued(int code, const QString& text, psu::QueueOutcome outcome);
    // The handshake has read the supply's identity or user data into DeviceValues.
    void identityRead(psu::IdentityField field);
    // A connection was started (true) or ended (false) by Connect or Disconnect,
    // the user's or the link's own. Said after the command's caller has gone on.
    void connectionChanged(bool connected);
    // The supply of the current connection has been identified and configured.
    void supplyAccepted();
    // The supply's limits are known: the set-point bars have taken them.
    void limitsApplied(const psu::SetpointBars& bars);
    // A resume found another supply than the run's: the run has stopped there
    // (as a STOP, keeping its start), and the connection ends.
    void runHalted(const psu::SequenceEvaluation& evaluation);
    // The link's own report of an event, for the events file, the history and the
    // telemetry: "Link lost: ...", "Reconnect attempt 2 failed: ...", "Link
    // restored after 7 s", "Sequence resumed at ...", a different supply, what the
    // supply held before a resume.
    void linkEvent(const QString& text);
    // The health line of the link, about once a second.
    void healthChanged(const QString& text);

private:
    class Reports;
    // The connection's side (session_connection.cpp); the report handlers run on the session's thread.
    void setUpConnection();
    // A connection nobody ended would poll on for ever: told to end with the session.
    void tearDownConnection();
    // A running timer does not move between threads cleanly (Qt re-registers it
    // on the new thread by a call that leaks if it never comes): the link timer
    // stops before a move and starts again on the session's thread.
    void holdLinkTimer();
    void resumeLinkTimer();
    bool connectWith(const QString& host, const QString& portText, HandshakeKind kind);
    void announceConnection(bool connected);
    QueueOutcome queueLogged(int code, const std::string& text);
    void logPendingStatus();
    void onIdentityRead(IdentityField field);
    void onSupplyRefused(const SupplyClientThread* thread, const std::string& answered);
    void onSupplyMismatch(const SupplyClientThread* thread, const std::string& answered);
    void onSettingsReadBack(const SupplyClientThread* thread, const std::string& answer);
    void onSupplyAccepted(const SupplyClientThread* thread);
    void onLinkLost(const SupplyClientThread* thread, bool ending);
    void onLinkRestored(const SupplyClientThread* thread);
    // The report comes from the connection's own client thread, not one still ending.
    bool isCurrent(const SupplyClientThread* thread) const;
    void onLinkTimer();
    void paceLinkTimer();
    void startReconnectAttempt();
    void rememberConnection();
    // The log header's address: the host in use.
    void followAddressInUse();
    SequenceEvaluation evaluateLocked(const LinkSnapshot& values);
    // A bar moved (the voltage's or the current's): a real move takes position / 10
    // as the set-point and sends it. Returns whether it moved.
    bool moveBar(bool voltage, int position);
    void enterSetpoint(bool voltage, double typed);
    void writeLogRowLocked(LogRowCause cause, const LinkSnapshot& values);
    void queueProtectionReadSoon();
    // The journal written now when a run exists (finished: the run ended normally).
    void writeJournalLocked(bool finished = false);
    RunJournal journalLocked(const LinkSnapshot& values) const;

    std::shared_ptr<DeviceValues> dev_;
    std::shared_ptr<LinkState> link_;
    QString dataFolder_;
    QString title_;
    mutable std::recursive_mutex mutex_;
    SequenceRecords records_;
    int stepCount_ = 0;
    RunState run_;
    Statistics stats_;
    SetpointBars bars_;
    QString sequenceFileName_;
    QString address_;
    std::string identity_;
    std::string userData_;
    uint32_t logRowPeriod_ = psu::logRowPeriod;
    bool completeReported_ = false;
    // The run journal: open from START until a normal end with the run stopped.
    bool runExists_ = false;
    QString journalPath_;
    int32_t journalSecond_ = 0;  // the run second of the last writing
    bool journalProblemSaid_ = false;
    int curveStep_ = -1;
    QString supplyHost_;
    int supplyPort_ = 8462;
    std::string supplyIdentity_;
    std::shared_ptr<SessionDelivery> pending_;
    bool deliveryAnnounced_ = false;
    uint64_t passes_ = 0;
    QThread thread_;
    std::shared_ptr<struct SessionGuard> guard_;  // what the reports hold: cleared when the session goes
    std::shared_ptr<Reports> reports_;
    std::unique_ptr<SessionConnection> connection_;
};

}  // namespace psu

Q_DECLARE_METATYPE(psu::LogRowResult)
Q_DECLARE_METATYPE(psu::QueueOutcome)
Q_DECLARE_METATYPE(psu::IdentityField)
Q_DECLARE_METATYPE(psu::SetpointBars)
Q_DECLARE_METATYPE(psu::SequenceEvaluation)
