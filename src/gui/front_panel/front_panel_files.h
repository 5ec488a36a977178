#pragma once
// The front panel's files: loading and saving sequence files, saving the
// configuration, opening the data folder, the default sequence at start, and
// what became of a measurement-log row. The file formats live in the core;
// these flows ask the user, call the session and show the outcome.

#include <QObject>
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace psu {

struct AppContext;
struct LogRowResult;
class CurvePage;
class SequencePage;

class FrontPanelFiles : public QObject {
public:
    // Both file dialogs offer sequence files and all files.
    // All files is "*", not "*.*": a file name here need not have a dot.
    static constexpr const char* fileFilter = "timing (*.time);;all files (*)";

    // What the flows ask the user: the panel's dialogs and message boxes, unless
    // a test puts its answers in instead.
    struct Questions {
        std::function<QString()> openFileName;             // the chosen path; empty: cancelled
        std::function<QString()> saveFileName;             // the chosen path; empty: cancelled
        std::function<bool()> overwrite;                   // true: "Yes"
        std::function<void(const QString&)> logFileError;  // the measurement log's own message box
        // The measurement log to open; empty: cancelled. Unset: the panel's own dialog.
        std::function<QString()> logFileName;
    };

    // panel: the parent of the dialogs and boxes, and of this. say: writes the
    // status line. The pages outlive this.
    FrontPanelFiles(AppContext& ctx, QWidget* panel, SequencePage& sequence, CurvePage& curve,
                    std::function<void(const QString&)> say);

    Questions questions;

    // The "&File" menu's items and the data folder's.
    void onLoadSequence();    // "Load sequence..."
    void onSaveSequence();    // "Save actual sequence!"
    void onSaveSequenceAs();  // "Save actual sequence as..."
    void onSaveConfig();      // "Save Current config!"
    void onOpenDataFolder();  // "Open folder with data"

    // "Load sequence..." with path chosen instead of asked for: the label names
    // the file (even one that cannot be read), the session reads it, the status
    // line says so. Throws FileError on a file that cannot be read.
    void loadSequence(const QString& path);
    // The default sequence of ZarnPSU.ini at start, its folder made. A file with
    // no sequence section (only the program's own settings) loads nothing and says
    // nothing. A file that cannot be read keeps the layout's tables, says
    // " Configuration not loaded: ZarnPSU.ini" and reports the error through the
    // general error report once the message loop runs. Leaves the sequence file
    // name and the run start alone.
    void loadConfiguration();

    // Both file dialogs open in the data folder (made first).
    void openDialogsInDataFolder();
    // A sequence was read into the records (by the menu or anyone): the curve grid
    // sized and numbered to its steps, the label named; runChanged brings the cells.
    void onSequenceLoaded(const QString& name, int steps);
    // A log row was tried: the status bar, the comm log ("Log to file: ") or the message box.
    void onLogRowDone(const LogRowResult& result);

private:
    QString configFilePath() const;  // the configuration folder + "ZarnPSU.ini"
    void storeTables();              // throws InvalidFloat on a curve cell that is not a number
    QString askOpenFileName();
    QString askSaveFileName();
    bool askOverwrite();
    void showLogFileError(const QString& text);

    AppContext& ctx_;
    QWidget* panel_;
    SequencePage& sequence_;
    CurvePage& curve_;
    std::function<void(const QString&)> say_;
    QFileDialog* openDialog_;  // OpenDialog1
    QFileDialog* saveDialog_;  // SaveDialog1
};

}  // namespace psu
