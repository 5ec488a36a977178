#pragma once
// The front panel: the program's main window, a shell over the pages that own
// their controls (readouts and set-points, sequence, U/I curve, manual mode,
// statistics); it holds the chart, the tabs, the status bar, the main menu and
// the 100 ms timer. A view of the supply session, which owns the connection, the
// run and the files: it shows the session's deliveries and signals and hands it
// the user's commands. Controls keep their design names as objectName.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "gui/app_context.h"
#include "session/supply_session.h"

class QAction;
class QMenu;
class QTabWidget;
class QTimer;

namespace psu {

class CaptionPanel;
class CurvePage;
class FittingScrollArea;
class FrontPanelFiles;
class HistoryWindow;
class ManualPage;
class MeasurementChart;
class MenuText;
class ReadoutsPage;
class SequencePage;
class StatisticsPage;
class StatusLine;

class FrontPanelWindow : public QMainWindow {
    Q_OBJECT

public:
    // The Connect item's tag: what choosing it does next.
    static constexpr int connectedTag = 1;     // disconnect
    static constexpr int disconnectedTag = 2;  // connect

    // ctx outlives the window.
    explicit FrontPanelWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~FrontPanelWindow() override;

    // The communication window, for "Co&mmunication" (null: the item does nothing).
    void setCommWindow(QWidget* comm) { commWindow_ = comm; }
    // The window in room for its client area (menu and status bar included, frame
    // not): the design size where it fits, else the room, the controls scrolling.
    void fitInto(QSize room);

    // ---- The endings ---------------------------------------------------------------
    // The log-off handler: disconnect, and give the farewell up to 50 ms (no event
    // is handled meanwhile).
    void logOff();
    // Closes as the log-off does: no question (log-off, SIGTERM, SIGINT).
    void closeWithoutQuestion();
    // Both, as SIGTERM and the exit timer end the program; a close behind them asks nothing.
    void endWithoutQuestion();

    // ---- The menus' commands as the user gives them (the start, a resumed run, scripts)
    int connectTag() const;
    // "&Connect" or "&Disconnect", by the tag; the caption follows the session's word.
    void toggleConnection();
    // START or STOP when the run is not so already, and Restart, as the "&Control"
    // menu gives them; false while it is disabled (not connected), doing nothing.
    bool setRunning(bool running);
    bool restart();
    // A run left open by the last start goes on; the grids and captions show it.
    void resumeRun(const RunJournal& journal);
    // Set-points typed into an edit and entered; the manual page's Output button.
    void enterSetpoint(bool voltage, double value);
    void switchOutput(bool on);
    // Sequence files, the configuration, and what became of a log row.
    FrontPanelFiles& files() { return *files_; }
    // A measurement log read on a thread of its own (progress dialog, Cancel) into
    // a chart window; a file that cannot be read is named in a box. Returns at once.
    void openMeasurementLog(const QString& path);

    // The status bar's simple text (what a hint covers only while it is shown).
    QString statusText() const;
    void setStatusText(const QString& text);

    // A pass as the link reports it (measurementReport: its report at most every
    // 100 ms), through the session and shown at once; for tests that play the link.
    void showPass(bool measurementReport, int ms);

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
    // The window's parts (front_panel_layout.cpp); each menu item is wired as it is made.
    void buildUi();
    void buildChart(QWidget* client);
    void buildPages(QWidget* client);
    void buildMenu();
    // An item with its design name and hint; choosing it runs handler, guarded.
    QAction* addMenuItem(QMenu* menu, const QString& caption, const char* name, const QString& hint,
                         std::function<void()> handler);
    void turnPage(int step);  // the next (1) or previous (-1) page, round
    // The "&Control" menu and its commands (their shortcuts too): only while connected.
    void enableControlCommands(bool enabled);

    // Life cycle, menus and tick (front_panel_window.cpp).
    void initialize();
    void connectHandlers();
    void connectSession();
    void onFirstShow();
    bool confirmClose();
    // Disconnect at the program's end, and wait up to farewellBound for the farewell.
    void endConnection(std::chrono::milliseconds farewellBound);
    void onShowCommunication();
    void onConnectToggle();
    void onTick();
    void showConnection(bool connected);
    void writeLogRow(LogRowCause cause);  // when one is due for cause; the session writes it

    // Deliveries (front_panel_readouts.cpp): the latest pass into the statistics
    // texts and the status line, and with showReadouts into the readouts and the chart.
    // What the session delivered since the last take, if anything (the tick's first step).
    void showWaitingDelivery();
    void showDelivery(const SessionDelivery& delivery, bool showReadouts);
    void applyMeasurementTexts(const Sample& sample, const SampleUpdate& update, bool showReadouts);

    // The sequence on the pages (front_panel_sequence.cpp); nothing is sent from here.
    void showEvaluation(const SequenceEvaluation& evaluation);
    void showSetpointsInForce();
    bool sequenceRunning() const;

    // The History window over the session's history (front_panel_history.cpp).
    void onShowHistory();
    void onOpenMeasurementLog();

    // The link's state (front_panel_link.cpp), every tick: while it is lost the
    // readouts are greyed and say since when and the Output lamp shows an unknown
    // state, until the first poll answer.
    void showLinkState();
    // A communication-log entry that tells of a failed connection goes on the status line.
    void onCommLogEntry(const QString& entry);

    AppContext& ctx_;
    QPointer<QWidget> commWindow_;
    // The shell's controls; their objectName is the design name.
    MeasurementChart* chart_ = nullptr;          // Chart1
    QTabWidget* pageTabs_ = nullptr;             // fncpagect
    CaptionPanel* runStatePanel_ = nullptr;      // runpan
    CaptionPanel* outputIndicator_ = nullptr;    // outindpan
    QStatusBar* frontStatusBar_ = nullptr;       // frontstb
    std::unique_ptr<StatusLine> statusLine_;     // its simple text
    FittingScrollArea* clientScroll_ = nullptr;  // holds the client area
    QTimer* tickTimer_ = nullptr;                // Timer1
    QAction* connectAction_ = nullptr;           // connectmi; data(): the tag
    QMenu* controlMenu_ = nullptr;               // contrlm
    QAction* startStopAction_ = nullptr;         // statstopmenu
    QAction* restartAction_ = nullptr;           // restartm
    QAction* runTimeAction_ = nullptr;           // runtimem
    MenuText* dateTimeLabel_ = nullptr;          // datetimemn
    MenuText* linkStatusLabel_ = nullptr;        // timerinf
    // The pages, which own their controls, and the file flows.
    SequencePage* sequencePage_ = nullptr;
    CurvePage* curvePage_ = nullptr;
    ManualPage* manualPage_ = nullptr;
    ReadoutsPage* readouts_ = nullptr;
    StatisticsPage* statisticsPage_ = nullptr;
    FrontPanelFiles* files_ = nullptr;
    QPointer<HistoryWindow> historyWindow_;
    qint64 shownWallSecond_ = -1;  // the second of the time dateTimeLabel_ shows
    bool shown_ = false;
    bool closeConfirmed_ = false;
    bool askingClose_ = false;
    bool closedEmitted_ = false;
    bool linkShownLost_ = false;
    uint64_t answeredPollsShown_ = 0;  // the link's count of answered polls at the last readout
};

}  // namespace psu
