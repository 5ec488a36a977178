#pragma once
// The run journal: a small file beside the measurement log that holds what a run
// needs to go on after the program ended without stopping it (a crash, a kill, a
// power loss): the sequence, where the run was, its files and the supply it was on.
// It is written whole or not at all (a new file renamed over the old one) and read
// strictly: a journal that is not complete and of this format is refused with a
// message, never half-read, since a run resumed from a wrong record drives the
// supply wrongly.
//
// The text is INI-like with CR LF, in this order:
//   [Journal]  Format, Written (ISO 8601 with the UTC offset), Finished (1 or 0)
//   [Run]      State (running or stopped), Second, CurveStep (1-based, 0: none),
//              LastEvaluatedSecond, LastLoggedSecond, LastLoggedMultiple,
//              Start (the run's start: names its files), Title, Sequence, Log, Events
//   [Supply]   Address, Port, Identity
//   [Channels] Evaluated, then On, Off, Blink, Active, Total, State, PhaseLeft,
//              UsedTime with the channel's number (1 to 6)
//   [Curve]    Steps, then Duration, Voltage, Current, StepLeft with the step's number
//   [End]      the last line: a file without it was cut short
// Texts are in double quotes, with \\, \", \r, \n, \t and \xHH for other control
// bytes; the file names and the title as UTF-8, the identity as the supply's bytes.
// Numbers are plain decimals ("." whatever the locale); voltages and currents
// are written with as many digits as give the same number back.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/run_settings.h"
#include "sequence/sequence_records.h"

namespace psu {

// The format this program writes and reads; a journal of any other is refused.
inline constexpr int runJournalFormat = 1;
// Beside the measurement log: the log's stamp + this.
inline constexpr const char* runJournalSuffix = ".run.ini";

struct RunJournal {
    int format = runJournalFormat;

    // The sequence: both tables with the runner's fields, and how many curve steps
    // the table has (the records of later steps are not part of it and not kept).
    SequenceRecords records;
    int curveStepCount = 0;

    // Where the run is.
    bool running = false;   // running, or stopped (a pause: it goes on with START)
    bool finished = false;  // closed normally with the run stopped: nothing to resume
    int32_t runSeconds = 0;
    int curveStep = -1;  // index of the current curve step; -1: none (before the first evaluation, or past the last)
    uint32_t lastEvaluatedSecond = 0;  // the runner's memory of the second it evaluated last
    uint32_t lastLoggedSecond = 0;     // the measurement log's memory of its last row
    uint32_t lastLoggedMultiple = 0;

    // Its files and names.
    QDateTime runStartTime;  // names the measurement log and the events file; read back with its UTC offset
    QString title;           // the "title" option, empty when absent
    QString sequenceFile;    // the sequence's file name
    QString logFile;         // full paths
    QString eventsFile;

    // The supply it runs on.
    QString address;
    int port = 8462;
    std::string identity;  // the whole answer to "*IDN?"

    QDateTime written;  // wall-clock time of this writing
};

// "yyyy-MM-dd_hh-mm-dd" + ".run.ini", the stamp of the measurement log of the same run.
QString runJournalFileName(const QDateTime& runStartTime);

// The journal as it is stored.
std::string runJournalText(const RunJournal& journal);

// Stores the journal at path, creating missing folders; the old file stays whole
// until the new one is completely on disk. Throws FileError.
void writeRunJournal(const QString& path, const RunJournal& journal);

// The journal in text; throws FileError naming path and what is wrong (another
// format, a missing or unreadable key, a file cut short) without returning a part.
RunJournal parseRunJournal(std::string_view text, const QString& path);
// The journal at path, as parseRunJournal; a file that cannot be read throws too.
RunJournal readRunJournal(const QString& path);

// What the next start finds in a log folder: the run to offer, if any, and the
// journals that were refused (each a message naming the file; they are left alone).
struct JournalSearch {
    std::optional<RunJournal> open;  // the most recently written journal, when it is open and recent
    QString openPath;
    QStringList refused;
};
// Only the journal written last counts: a run started after an interrupted one
// has replaced it, finished or not.
JournalSearch findOpenRunJournal(const QString& folder, const QDateTime& now, const RunSettings& settings);

}  // namespace psu
