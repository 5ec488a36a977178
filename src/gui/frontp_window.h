#pragma once
// The front panel: the program's main window. Readouts with their set-point
// controls, the chart, the pages for the sequence, the U/I curve, manual output
// control and statistics, the status bar, the main menu and the 100 ms timer.
// It receives WM_FRONTP from the device link and talks to the communication
// window with WM_PSUCOMF. The logic behind the handlers lives in the core
// (src/frontp, src/psuutil); the handlers apply its results to the controls.
//
// Grid coordinates: the two grids keep their fixed row and column in the
// headers, so cell (col, row) of the grid as the user sees it is read and
// written with gridCellText / setGridCellText below (row 0 and column 0 are
// the header texts).

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "frontp/connection_settings.h"
#include "frontp/sequence_records.h"
#include "frontp/statistics.h"
#include "gui/app_context.h"
#include "psuutil/window_messages.h"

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
class FrontpChart;

// Cell (col, row) of a grid as the user sees it, fixed row and column included.
QString gridCellText(const QTableWidget* grid, int col, int row);
void setGridCellText(QTableWidget* grid, int col, int row, const QString& text);

class TPsuFrontpF : public QMainWindow, public MessageReceiver {
    Q_OBJECT

public:
    static constexpr int clientWidth = 491;
    static constexpr int clientHeight = 736;  // below the menu bar, status bar included
    static constexpr const char* designCaption = "Zarn PSU control 4400";
    static constexpr const char* titledCaption = "Zarn PSU Ctrl 4400 - ";
    static constexpr const char* vendorName = "Zarn Calvork Service";
    static constexpr const char* webAddress = "https://zarn-calvork.example.org/psu4400";

    // Runs FormCreate. ctx outlives the window.
    explicit TPsuFrontpF(AppContext& ctx, QWidget* parent = nullptr);
    ~TPsuFrontpF() override;

    // WM_FRONTP, by code.
    void handleMessage(int code, std::intptr_t lParam) override;

    // The communication window, for "Co&mmunication" (null: the item does nothing).
    void setCommWindow(QWidget* comm) { commWindow_ = comm; }

    // The application's log-off handler: disconnect, and give the link 50 ms.
    void logOff();
    // Closes as the log-off does: no question (log-off, SIGTERM, SIGINT).
    void closeWithoutQuestion();

    // ---- Handlers -------------------------------------------------------------
    void FormShow();
    bool FormCloseQuery();
    void exitmnClick();
    void commmnClick();
    void connectmiClick();
    void zarnlabClick();
    void Timer1Timer();

    // Readouts and set-points.
    void voltsbChange();
    void ampssbChange();
    // A key typed into the edit; returns the key to hand on (0: swallowed).
    char voltedKeyPress(char key);
    char ampedKeyPress(char key);
    void statvClick();
    void stataClick();
    void statpClick();
    void statrClick();

    // Statistics and chart.
    void updateMeasurementDisplay(bool showReadouts);
    void clearststbClick();
    void Chart1DblClick();

    // Manual output mode.
    void enablemanualChange();
    void outsgbItemClick(int index);
    void OutputChange();

    // ---- Sequence side, for the runner and the files ---------------------------
    // One evaluation of the sequence applied to the controls (outputs, grids,
    // set-points, output toggle), in the order the runner gives.
    void evaluateSequence();
    // Grid texts into the records.
    void storeChannelTable();
    void storeCurveTable();  // throws InvalidFloat on a cell that is not a number
    int curveStepCount() const;

    SequenceRecords& records() { return records_; }
    Statistics& statistics() { return stats_; }
    const Statistics& statistics() const { return stats_; }
    uint32_t lastEvaluatedSecond = 0;
    QDateTime runStartTime;
    QString sequenceFileName;
    bool chartPointPending = false;

    // Values shared with the link, read or written under exchLock.
    bool seqRunning() const;
    int32_t outMask() const;
    void setOutMask(int32_t mask);

    // ==== Files: sequence files, the configuration file, the data folder and the
    // measurement log (frontp_files.cpp) ===========================================
    static constexpr const char* configFileName = psu::configFileName;
    // Both file dialogs offer sequence files and all files.
    static constexpr const char* fileFilter = "timing|*.time|all files|*.*";
    // "name|pattern|name|pattern" as Qt's "name (pattern);;name (pattern)"; "*.*"
    // becomes "*", since here a file name need not have a dot.
    static QString dialogFilter(const QString& filter);
    // What the file flows ask the user. The window fills them with its dialogs and
    // message boxes; tests put their answers in instead.
    struct FileQuestions {
        std::function<QString()> openFileName;            // the chosen path; empty: cancelled
        std::function<QString()> saveFileName;            // the chosen path; empty: cancelled
        std::function<bool()> overwrite;                  // true: "Yes"
        std::function<void(const QString&)> logFileError; // the measurement log's own message box
    };
    FileQuestions fileQuestions;

    void readtimingmnClick();   // "Load sequence..."
    void savetimesmnClick();    // "Save actual sequence!"
    void saveasmnClick();       // "Save actual sequence as..."
    void savecfginimnClick();   // "Save Current config!"
    void opendatadirmnClick();  // "Open folder with data"
    void selprglDblClick();     // a log row at once

    // The file into the records, the curve grid sized and numbered to its steps,
    // then one evaluation to show the values. Throws FileError.
    void readSequenceFile(const QString& path);
    // The records (refreshed from the grids by the caller) into the file. Throws FileError.
    void writeSequenceFile(const QString& path);
    QString configFolder() const;
    QString configFilePath() const;  // configFolder + "ZarnPSU.ini"

    // One measurement-log row, unless runSeconds is still the value of the last
    // row (forced: always). Shows the outcome in the status bar, the comm log
    // ("Log to file: ") or a message box.
    void writeLogRow(bool forced);
    uint32_t lastLoggedSecond = 0;

private:
    void connectFileHandlers();
    QString askOpenFileName();
    QString askSaveFileName();
    bool askOverwrite();
    void showLogFileError(const QString& text);

public:
    // ==== end of Files ===============================================================

    // ---- Controls, by their design names (objectName is the same) --------------
    QWidget* panelv = nullptr;
    ClickLabel* statv = nullptr;
    QLineEdit* volted = nullptr;
    QScrollBar* voltsb = nullptr;
    QWidget* panela = nullptr;
    ClickLabel* stata = nullptr;
    QLineEdit* amped = nullptr;
    QScrollBar* ampssb = nullptr;
    QWidget* panelp = nullptr;
    ClickLabel* statp = nullptr;
    QWidget* panelr = nullptr;
    ClickLabel* statr = nullptr;
    FrontpChart* Chart1 = nullptr;

    QTabWidget* fncpagect = nullptr;
    QWidget* tabprogram = nullptr;
    QTableWidget* programsgrid = nullptr;
    ClickLabel* selprgl = nullptr;
    QLabel* totaltimel = nullptr;
    QWidget* Tabcurve = nullptr;
    QTableWidget* vacurvesg = nullptr;
    QPushButton* insertva = nullptr;
    QPushButton* appendva = nullptr;
    QPushButton* deleteva = nullptr;
    QLabel* vacurla = nullptr;
    QWidget* Tabmanual = nullptr;
    QCheckBox* enablemanual = nullptr;
    QGroupBox* manualcb = nullptr;
    QGroupBox* outsgb = nullptr;
    std::array<QCheckBox*, 6> outsgbItems{};
    CaptionPanel* outpan = nullptr;
    QPushButton* output = nullptr;
    QWidget* Tabstatistic = nullptr;
    ClickLabel* smaxv = nullptr;
    ClickLabel* smeav = nullptr;
    ClickLabel* sminv = nullptr;
    ClickLabel* smaxa = nullptr;
    ClickLabel* smeaa = nullptr;
    ClickLabel* smina = nullptr;
    ClickLabel* spointsl = nullptr;
    QPushButton* clearststb = nullptr;
    ClickLabel* zarnlab = nullptr;

    CaptionPanel* runpan = nullptr;
    CaptionPanel* outindpan = nullptr;
    QStatusBar* frontstb = nullptr;
    QTimer* Timer1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;

    QMenuBar* frontmenu = nullptr;
    QMenu* filemn = nullptr;
    QAction* readtimingmn = nullptr;
    QAction* savetimesmn = nullptr;
    QAction* saveasmn = nullptr;
    QAction* savecfginimn = nullptr;
    QAction* exitmn = nullptr;
    QMenu* settmn = nullptr;
    QAction* commmn = nullptr;
    QAction* connectmi = nullptr;  // data(): the tag, 2 not connected, 1 connected
    QAction* opendatadirmn = nullptr;
    QMenu* contrlm = nullptr;
    QAction* statstopmenu = nullptr;
    QAction* restartm = nullptr;
    QAction* runtimem = nullptr;
    QWidget* rightmenu = nullptr;  // the menu bar's right corner: the right-justified items
    QLabel* datetimemn = nullptr;
    QLabel* timerinf = nullptr;

    // The simple text of `frontstb` (what a hint covers only while it is shown).
    QString statusText() const;
    void setStatusText(const QString& text);
    int connectTag() const;

    // ==== Sequence: editing the two grids (frontp_grids.cpp) and the runner's
    // commands START/STOP and Restart (frontp_runner.cpp) ===========================
    void statstopmenuClick();
    void restartmClick();
    // Grid coordinates as the user sees them (fixed row and column included).
    void programsgridSelectCell(int col, int row);
    // The user left an edited cell with this text.
    void programsgridValidateEntry(int col, int row, const QString& text);
    // A key typed into a curve cell; returns the key to hand on (0: swallowed).
    char vacurvesgKeyPress(char key);
    void vacurvesgSelectCell(int col, int row);
    void vacurvesgValidateEntry(int col, int row, const QString& text);
    void insertvaClick();
    void appendvaClick();
    void deletevaClick();

private:
    void connectSequenceHandlers();
    void clearCurveRow(int row);
    void renumberCurveSteps();

public:
    // ==== end of Sequence ============================================================

signals:
    // The window has closed for good: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void buildLayout();
    void buildReadouts(QWidget* client);
    void buildPages(QWidget* client);
    void buildSequencePage();
    void buildCurvePage();
    void buildManualPage();
    void buildStatisticPage();
    void buildMenu();
    void connectHandlers();
    void hint(QWidget* w, const QString& text);
    void hint(QAction* a, const QString& text);

    // Enter in a set-point edit: convert, limit, move the bar, send.
    void setpointEntered(QLineEdit* edit, QScrollBar* bar, double& setpoint, bool voltage);
    void sendComm(int code);
    void applyMeasurementTexts(const SampleUpdate& update, bool showReadouts);

    AppContext& ctx_;
    QPointer<QWidget> commWindow_;
    QLabel* statusLabel_ = nullptr;
    Statistics stats_;
    SequenceRecords records_;
    bool shown_ = false;
    bool closeConfirmed_ = false;
    bool askingClose_ = false;
    bool closedEmitted_ = false;
};

}  // namespace psu
