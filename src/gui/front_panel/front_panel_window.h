#pragma once
// The front panel: the program's main window. Readouts with their set-point
// controls, the chart, the pages for the sequence, the U/I curve, manual output
// control and statistics, the status bar, the main menu and the 100 ms timer.
// A view of the supply session (src/session), which owns the connection and
// runs the sequence, the statistics and the files: the panel shows its
// deliveries and signals and hands it the user's commands.

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "files/connection_settings.h"
#include "files/measurement_log.h"
#include "history/run_history.h"
#include "sequence/run_state.h"
#include "sequence/sequence_records.h"
#include "sequence/statistics.h"
#include "files/run_journal.h"
#include "gui/app_context.h"
#include "gui/front_panel/sequence_grid.h"
#include "gui/front_panel/statistics_page.h"
#include "session/supply_session.h"

class QAction;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class QWidget;

namespace psu {

class CaptionPanel;
class ClickLabel;
class FittingScrollArea;
class MenuText;
class CurvePage;
class ManualPage;
class ReadoutsPage;
class SequencePage;
class MeasurementChart;
class HistoryWindow;

class ReconnectPolicy;

// The red bar's texts while the link is lost: "Link lost for 12s", and with the
// reconnect policy at work "  -  Reconnecting: next try in 4 s" (or the try under way).
QString reconnectingText(const ReconnectPolicy& policy, int64_t now);
QString linkLostText(int64_t lostMs, const QString& reconnecting);

// A communication-log entry that tells of a failed connection, in words for the
// front panel's status line ("Connection refused by 127.0.0.1:8462"); nullopt for
// any other entry. host and port: the connection tried.
std::optional<QString> connectFailureText(const QString& entry, const QString& host, int port);

class FrontPanelWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int clientWidth = 491;
    static constexpr int clientHeight = 736;  // below the menu bar, status bar included
    static constexpr const char* designCaption = "Zarn PSU control 4400";
    static constexpr const char* titledCaption = "Zarn PSU Ctrl 4400 - ";
    static constexpr const char* vendorName = "Zarn Calvork Service";
    static constexpr const char* webAddress = StatisticsPage::webAddress;

    // Runs initialize. ctx outlives the window.
    explicit FrontPanelWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~FrontPanelWindow() override;

    // The communication window, for "Co&mmunication" (null: the item does nothing).
    void setCommWindow(QWidget* comm) { commWindow_ = comm; }

    // The application's log-off handler: disconnect, and give the link 50 ms.
    void logOff();
    // Closes as the log-off does: no question (log-off, SIGTERM, SIGINT).
    void closeWithoutQuestion();
    // Both, as SIGTERM and the exit timer end the program: decided before the
    // log-off's pause, so a close that comes in during the pause asks nothing.
    void endWithoutQuestion();

    // The window on a screen whose room for its client area (menu bar and status
    // bar included, frame not) is room: the design size where it fits; otherwise
    // the room, and the controls between menu and status line scroll.
    void fitInto(QSize room);

    // ---- Handlers -------------------------------------------------------------
    void onFirstShow();
    bool confirmClose();
    void onExit();
    void onShowCommunication();
    void onConnectToggle();
    void onTick();

    // A pass as the link reports it (measurementReport: the report at most every
    // 100 ms), through the session and shown at once, as a delivery would show it;
    // for tests that play the link.
    void showPass(bool measurementReport, int ms);
    // A delivery of the session: the latest pass into the statistics texts and the
    // status line, and with showReadouts into the readouts and the chart.
    void showDelivery(const SessionDelivery& delivery, bool showReadouts);
    // One evaluation's texts and values on the pages (nothing is sent from here).
    void showEvaluation(const SequenceEvaluation& evaluation);
    // The set-points, bars and output as the session holds them, whoever set them
    // (nothing is sent from here).
    void showSetpointsInForce();
    void onClearStatistics();
    void onChartDoubleClicked();

    // ---- Sequence side, for the runner and the files ---------------------------
    // One evaluation of the sequence by the session, shown on the pages.
    void evaluateSequence();
    // Grid texts into the records.
    void storeChannelTable();
    void storeCurveTable();  // throws InvalidFloat on a cell that is not a number
    int curveStepCount() const;
    // The caption above the channel grid: the sequence's name.
    QString sequenceCaption() const;
    void setSequenceCaption(const QString& caption);

    // The session's, for the views and tests; the run changes them on its own
    // thread, so hold ctx.session->lock() where that matters.
    SequenceRecords& records() { return ctx_.session->records(); }
    Statistics& statistics() { return ctx_.session->statistics(); }
    const Statistics& statistics() const { return ctx_.session->statistics(); }
    RunState& runState() { return ctx_.session->runState(); }
    const RunState& runState() const { return ctx_.session->runState(); }
    QString sequenceFileName() const { return ctx_.session->sequenceFileName(); }
    void setSequenceFileName(const QString& path) { ctx_.session->setSequenceFileName(path); }

    // Values shared with the link, through its typed operations.
    bool sequenceRunning() const;
    int32_t outputMask() const;
    void setOutputMask(int32_t mask);

    // ==== Files: sequence files, the configuration file, the data folder and the
    // measurement log (front_panel_files.cpp) ===========================================
    // Both file dialogs offer sequence files and all files.
    // All files is "*", not "*.*": a file name here need not have a dot.
    static constexpr const char* fileFilter = "timing (*.time);;all files (*)";
    // What the file flows ask the user. The window fills them with its dialogs and
    // message boxes; tests put their answers in instead.
    struct FileQuestions {
        std::function<QString()> openFileName;             // the chosen path; empty: cancelled
        std::function<QString()> saveFileName;             // the chosen path; empty: cancelled
        std::function<bool()> overwrite;                   // true: "Yes"
        std::function<void(const QString&)> logFileError;  // the measurement log's own message box
    };
    FileQuestions fileQuestions;

    // ==== History: the run as a chart, measurement logs as charts (front_panel_history.cpp)
    void onShowHistory();         // "History"
    void onOpenMeasurementLog();  // "Open measurement log..."
    // Reads a log file on a thread of its own, with a progress dialog and Cancel,
    // and shows it in a chart window; a file that cannot be read is named in a
    // message box. Returns at once.
    void openMeasurementLog(const QString& path);
    std::function<QString()> askLogFileName;  // the chosen log; empty: cancelled
    const RunHistory& runHistory() const { return ctx_.session->history(); }
    HistoryWindow* historyWindow() const;

    void onLoadSequence();               // "Load sequence..."
    void onSaveSequence();               // "Save actual sequence!"
    void onSaveSequenceAs();             // "Save actual sequence as..."
    void onSaveConfig();                 // "Save Current config!"
    void onOpenDataFolder();             // "Open folder with data"
    void onSequenceNameDoubleClicked();  // a log row at once

    // The session this window is a view of.
    SupplySession& session() const { return *ctx_.session; }
    // A run left open by the last start goes on: the session takes the journal,
    // the grids and captions show it.
    void resumeRun(const RunJournal& journal);
    QString configFolder() const;
    QString configFilePath() const;  // configFolder + "ZarnPSU.ini"

    // One measurement-log row when one is due for cause (takeLogRowTurn). Shows
    // the outcome in the status bar, the comm log ("Log to file: ") or a message box.
    void writeLogRow(LogRowCause cause);

private:
    void connectFileHandlers();
    // A sequence was read into the records (by the menu or anyone): the curve grid
    // sized and numbered to its steps, the label named; runChanged brings the cells.
    void onSequenceLoaded(const QString& name, int steps);
    QString askOpenFileName();
    QString askSaveFileName();
    bool askOverwrite();
    void showLogFileError(const QString& text);

public:
    // ==== end of Files ===============================================================

    // ---- Controls, by their design names (objectName is the same) --------------
    MeasurementChart* chart = nullptr;

    QTabWidget* pageTabs = nullptr;

    CaptionPanel* runStatePanel = nullptr;
    CaptionPanel* outputIndicator = nullptr;
    QStatusBar* frontStatusBar = nullptr;
    FittingScrollArea* clientScroll = nullptr;  // holds the client area
    QTimer* tickTimer = nullptr;
    QFileDialog* openDialog = nullptr;
    QFileDialog* saveDialog = nullptr;

    QMenuBar* mainMenu = nullptr;
    QMenu* fileMenu = nullptr;
    QAction* loadSequenceAction = nullptr;
    QAction* saveSequenceAction = nullptr;
    QAction* saveSequenceAsAction = nullptr;
    QAction* saveConfigAction = nullptr;
    QAction* exitAction = nullptr;
    QMenu* settingsMenu = nullptr;
    QAction* communicationAction = nullptr;
    QAction* connectAction = nullptr;  // data(): the tag, 2 not connected, 1 connected
    QAction* openDataFolderAction = nullptr;
    QAction* historyAction = nullptr;
    QAction* openLogAction = nullptr;
    QMenu* controlMenu = nullptr;
    QAction* startStopAction = nullptr;
    QAction* restartAction = nullptr;
    QAction* runTimeAction = nullptr;
    QWidget* menuCorner = nullptr;  // the menu bar's right corner: the right-justified items
    MenuText* dateTimeLabel = nullptr;
    qint64 shownWallSecond_ = -1;  // the second of the time dateTimeLabel shows
    MenuText* linkStatusLabel = nullptr;
    // ==== The link's state on the panel (front_panel_link.cpp) ====================
    // Every tick: while the link is lost the readouts are greyed and say since when
    // (ReadoutsPage), and the Output lamp shows an unknown state; the first poll
    // answer brings everything back.
    void showLinkState();
    bool linkShownLost() const { return linkShownLost_; }
    // What became of the events file when the session wrote a link event there
    // (error empty: written, or no run to write it for). A failure is logged in
    // the communication window and shown in the status line until a later event
    // is written (eventsFileProblem).
    void showEventsFileOutcome(QString error);
    // The events file's last error while it holds the status line; empty otherwise.
    QString eventsFileProblem() const { return eventsFileProblem_; }
    // A communication-log entry: a failed connection is said on the status line,
    // where it stays until the next action writes there or connects again.
    void onCommLogEntry(const QString& entry);

    // The simple text of `frontStatusBar` (what a hint covers only while it is shown).
    QString statusText() const;
    void setStatusText(const QString& text);
    // The Connect item's tag: what choosing it does next.
    static constexpr int connectedTag = 1;     // disconnect
    static constexpr int disconnectedTag = 2;  // connect
    int connectTag() const;

    // The control endpoint's set-points and output, as the controls take them:
    // typed into the edit and entered; the Output button of the manual page.
    void enterSetpoint(bool voltage, double value);
    void switchOutput(bool on);

    // The runner's commands START/STOP and Restart (front_panel_runner.cpp).
    void onStartStop();
    void onRestart();

signals:
    // The window has closed for good: the program ends.
    void closed();
    // "&Connect" was chosen: the communication window shows "Detailed Logging"
    // unchecked (a new client thread starts with it off).
    void detailedLoggingReset();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void initialize();
    void shutDown();
    void buildUi();
    void buildChart(QWidget* client);
    void buildPages(QWidget* client);
    void buildMenu();
    void connectHandlers();
    void hint(QAction* a, const QString& text);
    // The next (1) or previous (-1) page, round.
    void turnPage(int step);
    // The "&Control" menu and its commands (their shortcuts too): only while connected.
    void enableControlCommands(bool enabled);

    void applyMeasurementTexts(const Sample& sample, const SampleUpdate& update, bool showReadouts);
    // What the session delivered since the last take, if anything (the tick's first step).
    void showWaitingDelivery();
    void onLogRowDone(const LogRowResult& result);
    // What the session says of the connection.
    void connectSession();
    void showConnection(bool connected);

    AppContext& ctx_;
    QPointer<QWidget> commWindow_;
    QLabel* statusLabel_ = nullptr;
    SequencePage* sequencePage_ = nullptr;
    CurvePage* curvePage_ = nullptr;
    ManualPage* manualPage_ = nullptr;
    ReadoutsPage* readouts_ = nullptr;
    StatisticsPage* statisticsPage_ = nullptr;
    QPointer<HistoryWindow> historyWindow_;
    bool shown_ = false;
    bool closeConfirmed_ = false;
    bool askingClose_ = false;
    bool closedEmitted_ = false;
    bool linkShownLost_ = false;
    uint64_t answeredPollsShown_ = 0;  // the link's count of answered polls at the last readout
    QString eventsFileProblem_;        // shown instead of the status texts while set
    QString statusTextBehind_;         // the last status text, shown again once it is cleared
    QString connectFailureShown_;      // the failure text last put on the status line
};

}  // namespace psu
