#pragma once
// The supply session: the connection to the supply, the run of the sequence,
// the statistics, the measurement log and the events file, the sequence files,
// and the feeds of the run's history and the telemetry, kept apart from the
// windows. Every report of the client thread is handled on the session's own
// thread, so a busy or stuck window thread never holds up the run or the link:
// the channels switch, the set-points go out, the log rows are written, the
// telemetry is published and a lost link is connected again on time. The
// windows are views: they call the commands below and show what the deliveries
// and signals tell, whoever gave the command.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "files/measurement_log.h"
#include "files/run_journal.h"
#include "history/run_history.h"
#include "link/command_queue.h"
#include "link/link_reports.h"
#include "link/link_state.h"
#include "link/reconnect_policy.h"
#include "link/resume_check.h"
#include "sequence/run_state.h"
#include "sequence/sample.h"
#include "sequence/sequence_records.h"
#include "sequence/sequence_runner.h"
#include "sequence/statistics.h"
#include "session/setpoint_control.h"
#include "util/device_values.h"

namespace psu {

struct SessionConnection;
class TelemetryFeed;
struct SupplyStateSnapshot;

// What reaches the windows at once: the latest pass and what it left on the pages
// (the session has fed every pass since into the history and the telemetry).
// The window takes it at its own tick.
struct SessionDelivery {
    Sample latest;
    SampleUpdate update;  // the statistics texts and the status line after it
    // The latest quick pass's time since the poll before (what the link times for
    // the poll-time display); none when every pass since was a measurement report.
    std::optional<int> pollMs;
    std::optional<SequenceEvaluation> evaluation;  // the latest, when the run was evaluated since
    SetpointBars bars;
    // A measurement report came since the last take: the readouts and the chart show the latest pass.
    bool measurementReport = false;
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

    // ---- Sequence files (session_sequence.cpp); each throws FileError ---------------
    // "Load sequence...": path is the sequence in use from now (the log header names
    // it), the data folder is made, a new run start (new log files), and the file is
    // read as readSequence reads it; sequenceLoaded names it.
    void loadSequence(const QString& path);
    // The file into the records (the whole file read before any record changes),
    // the curve's step count and one evaluation; sequenceLoaded (with name) and
    // runChanged tell the views. Without a name, as for the default sequence of the
    // configuration, the sequence's label stays as its loader set it.
    void readSequence(const QString& path, const QString& name = {});
    // The records and the curve's steps into the file; a file there is updated in place.
    void saveSequence(const QString& path) const;

    // ---- Commands; each runs whole under the session's lock ------------------------
    // One evaluation applied to the link and the set-points; returned for the views.
    SequenceEvaluation evaluate();
    // START/STOP: the run switched, one evaluation, the set-points sent; the
    // protection status is read 200 ms later. The history marks it; runChanged
    // brings the evaluation to the views (as for Restart, a resume and a halt).
    SequenceEvaluation startStop();
    // Restart: run time back to 0, every lifetime anew, the new run's row at second 0.
    SequenceEvaluation restart();
    // The run stops as by STOP but keeps its start (its log and events file): a
    // reconnect found another supply (session_sequence.cpp).
    SequenceEvaluation haltRun();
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
    // What the pages show before the first poll: the link's values as they stand,
    // with a count of 0; nothing goes into the statistics or the feeds.
    SessionDelivery startupDelivery() const;

    // The supply's identity and user data, copied for the log header. Called on
    // the thread that writes them into DeviceValues (the handshake's synchronised step).
    void rememberIdentity();

    // ---- The run journal: what a run needs to go on after the program ended without stopping it.
    // The supply of the connection accepted now (copies: the host is the window thread's).
    void setConnection(const QString& host, int port, const std::string& identity);
    // The run of a journal that was left open goes on: its records, its second, its
    // files (no new header), its supply; running if it was. The events file says so,
    // the history marks it, and the views follow sequenceLoaded and runChanged.
    void resumeRun(const RunJournal& journal, const QDateTime& now);
    // The program ends normally: a stopped run's journal is marked finished; a
    // running one stays open, to be resumed.
    void endRun();
    // Where the current run's journal is (empty while no run exists).
    QString journalPath() const;

    // ---- The feeds: the run's history and the telemetry (session_feeds.cpp) -------------
    // Every pass goes into both on the session's thread, with the pass's own values,
    // so a stuck window holds up neither. The History window draws the history.
    const RunHistory& history() const { return history_; }
    void clearHistory();
    // A mark on the history's time axis (START/STOP, the link, protection).
    void recordHistoryEvent(const QString& text);
    // The telemetry from now on (null: off): "programStart" and the first state,
    // which names fieldsAddress ("host:port", where Connect would dial) until a
    // connection names its own.
    void setTelemetry(std::shared_ptr<TelemetryFeed> feed, const QString& fieldsAddress);
    // "Enable manual mode" as the Manual page has it: the telemetry's state says so.
    void setManualMode(bool on);
    // A connection to address ("host:port") started, or the connection ended: the
    // history's mark, the telemetry's event and state.
    void recordConnectionEvent(bool started, const QString& address);
    // The current connection's supply has been identified and configured: the
    // telemetry says connected (the accepted connection's step; public for tests).
    void feedSupplyAccepted();
    // A line of the link's own report ("Link lost: ...", "Link restored after ..."):
    // the history's mark, the telemetry's event and a line in the events file.
    // Returns what went wrong with the events file, or empty.
    QString recordLinkEvent(const QString& text);
    // The program is ending (closed, logged off, a termination signal): the end of
    // its connection that follows is a farewell, not a lost link.
    void programEnding();
    // "programEnd", the offline state and a clean goodbye (waits up to 2 s).
    void endTelemetry();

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
    // Waits up to bound for the client threads told to end to say farewell and
    // go, handling no event of the calling thread meanwhile. Returns at once when
    // the session's reports are handled on the calling thread, where the threads'
    // synchronised steps would wait for the caller. True when no thread is left.
    bool awaitFarewell(std::chrono::milliseconds bound) const;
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
    // A line of the program's own for the communication log ("Log to file: ...", a
    // file or setting that failed), said as logEntry beside the link's status lines.
    void logNote(const QString& text);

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
    // A sequence was read into the records, with steps curve steps; name: its file
    // name as the sequence's label shows it (empty: the label stays). Whoever loaded it.
    void sequenceLoaded(const QString& name, int steps);
    // An evaluation for the views to show (the records changed, or the run did),
    // whoever asked for it.
    void runChanged(const psu::SequenceEvaluation& evaluation);
    // A set-point command went into the link's queue (or was refused).
    void setpointCommandQueued(const QString& text, psu::QueueOutcome outcome);
    // The set-points, the bars or the output were sent anew, whoever changed them:
    // the views show them as they stand now (setpointBars, the device values).
    void setpointsChanged();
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
    // The link's own report of an event, recorded already in the events file, the
    // history and the telemetry: "Link lost: ...", "Reconnect attempt 2 failed:
    // ...", "Link restored after 7 s", "Sequence resumed at ...", a different
    // supply (the run has halted then: runChanged), what the supply held before a
    // resume. eventsFileError: what went wrong with the events file, or empty.
    void linkEvent(const QString& text, const QString& eventsFileError);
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
    // One pass into the history and the telemetry (session_feeds.cpp).
    void feedPass(const Sample& sample, const LinkSnapshot& values);
    // A written log row and a finished run, for the telemetry.
    void feedLogRow(const LogRowResult& result, const QString& file);
    void feedSequenceFinished();
    SupplyStateSnapshot telemetryState(const LinkSnapshot& values, bool connected) const;
    // A link event recorded, then told as linkEvent.
    void noteLinkEvent(const QString& text);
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
    RunHistory history_;
    std::shared_ptr<TelemetryFeed> telemetry_;
    bool manualMode_ = false;
    bool connectionOpen_ = false;    // between a connection's start and its end
    QString connectionAddress_;      // "host:port" of the last connection; empty before the first
    std::string identityAnswered_;   // the supply's last answer to *IDN?, for the telemetry
    int32_t historyProtection_ = 0;  // the protection condition the history last marked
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
