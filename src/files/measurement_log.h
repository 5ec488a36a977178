#pragma once
// The measurement log: tab-separated text files under dataFolder + "Data/",
// one per run start, one row of voltage and current statistics every six
// minutes of run time (and on demand). The window passes in what a row and a
// header need and shows what comes back; nothing here touches a widget.

#include "sequence/statistics.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace psu {

// What the header of a new log file records.
struct LogHeader {
    QString sequenceFileName;  // full path of the sequence in use
    QString title;             // the "title" option, empty when absent
    QString address;           // the text of the address box
    std::string identity;      // "*IDN?" answer, empty before the first connection
    std::string userData;      // "*PUD?" answer
};

struct LogRowRequest {
    QDateTime runStartTime;  // names the file
    uint32_t runSeconds = 0;
    bool forced = false;  // the double click: write whatever runSeconds is
    QDateTime now;        // time stamp of the row
    uint32_t statusFlags = 0;
    LogHeader header;
};

struct LogRowResult {
    enum class Outcome { Skipped, Appended, Created, Failed };
    Outcome outcome = Outcome::Skipped;
    QString statusText;    // for the status bar; empty when skipped
    QString errorMessage;  // for a message box; set when Failed
    QString createdPath;   // set when Created: the window logs "Log to file: " + it
    QString commLogLine;   // "Log to file: " + createdPath, or empty
};

// Rows fall due at every multiple of this many run seconds (six minutes).
inline constexpr uint32_t logRowPeriod = 360;

// Who asks for a row, which decides whether one is due.
enum class LogRowCause {
    Tick,         // the 100 ms timer: one row per multiple of logRowPeriod reached
    Restart,      // the run time went back to 0: a row unless the last one was at second 0
    DoubleClick,  // the user: always
};

// Whether a row is due now; when it is, the turn is taken at once (before the file
// is touched, so a row that fails is not tried again at the same second): both
// memories take runSeconds and the multiple it has reached. A tick compares the
// multiple reached with the one logged last, not the run second with a multiple,
// so a late tick still writes the row, a jump over several multiples writes one,
// and no multiple gets two. Any row counts for the multiple it was written in.
// period: logRowPeriod, unless a test shortens it.
bool takeLogRowTurn(LogRowCause cause, uint32_t runSeconds, uint32_t& lastLoggedSecond, uint32_t& lastLoggedMultiple,
                    uint32_t period = logRowPeriod);

// Writes one row unless runSeconds equals lastLoggedSecond (forced rows always).
// lastLoggedSecond takes runSeconds before the file is touched; the log
// statistics are reset after a written row and kept after a failure. An
// existing file is only ever appended to.
LogRowResult writeLogRow(const QString& dataFolder, const LogRowRequest& request, uint32_t& lastLoggedSecond,
                         SampleStats& logStats);

// dataFolder + "Data/".
QString logFolder(const QString& dataFolder);
// "yyyy-MM-dd_hh-mm-dd" + ".txt": the minute is followed by the day once more.
QString logFileName(const QDateTime& runStartTime);

// The link's events beside the log file of the same stamp: stamp + ".events.txt",
// one line per event, "yyyy-MM-dd hh:mm:ss " and the event's text, CR LF.
QString eventsFileName(const QDateTime& runStartTime);
inline constexpr const char* eventsFileSuffix = ".events.txt";
std::string eventLineText(const QDateTime& now, const QString& text);
// Whether a line begins as eventLineText writes one: "yyyy-MM-dd hh:mm:ss ".
bool looksLikeEventLine(std::string_view line);
// Appends one event line to the events file of runStartTime, creating the folder
// and the file when missing. Returns an empty text, or what went wrong.
QString appendLinkEvent(const QString& dataFolder, const QDateTime& runStartTime, const QDateTime& now,
                        const QString& text);

// What a row holds in the place of a minimum when no sample came in since the
// row before: the readouts' marker for a reading without a value ("----").
inline std::string logNoValueText() { return readingMarker(ReadingKind::notANumber); }

// The six header lines, CR LF after each.
std::string logHeaderText(const LogHeader& header);
// One data row: date-time, the six values "%.2f", the flags in upper-case hex,
// TAB between the fields, CR LF at the end. With no sample the maxima and means
// are 0.00 and the minima logNoValueText().
std::string logRowText(const QDateTime& now, const SampleStats& logStats, uint32_t statusFlags);
// The system's short date, and its long time unless the time is 00:00:00.
QString logDateTimeText(const QDateTime& now);

}  // namespace psu
