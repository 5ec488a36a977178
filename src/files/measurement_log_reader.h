#pragma once
// Reads back a measurement-log file the program wrote, one line at a time: its
// six header lines, then its rows, each handed on as it is read, so a log of
// any size costs the memory of one line. A row's date and time are in the
// short date and long time form of the locale that wrote it (as written), or
// ISO 8601; the first row fixes the form for the whole file. A line that does
// not parse stops the reading with its number, so a foreign or damaged file is
// named, not guessed at.

#include <QLocale>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/log_time_form.h"

namespace psu {

struct LogFileHeader {
    QString sequenceFileName;
    QString title;
    QString address;
    QString identity;
    QString userData;
};

struct LogFileRow {
    int64_t timeMs = 0;  // milliseconds since the epoch (UTC)
    double maxVolt = 0, meanVolt = 0, minVolt = 0;
    double maxCurr = 0, meanCurr = 0, minCurr = 0;
    uint32_t flags = 0;

    // False for a row written with no sample behind it: its minima read "----"
    // (NaN here) or, in older logs, the start value 10000000.00 above the maximum.
    bool hasSamples() const { return minVolt <= maxVolt && minCurr <= maxCurr; }
};

struct LogReadError {
    int64_t line = 0;  // 1-based; 0 when the file could not be opened or read
    QString text;      // what went wrong, ready for a message box
    // The file is a run's link events, which lie beside its measurement log and
    // look like one by their name.
    bool eventsFile = false;
};

// An error quotes at most this many characters of the text it could not read.
constexpr int logQuoteLimit = 80;
// The longest line a log holds is the identity header, which the link cuts at
// 1 MiB; anything longer is no log, and would only cost memory.
constexpr int64_t logLineLimit = 2 * 1024 * 1024;

// Text for an error message: at most logQuoteLimit characters, "..." where cut.
QString quoteForError(std::string_view text);

// Takes a log line by line.
class MeasurementLogParser {
public:
    enum class Line { header, row, skipped, error };

    explicit MeasurementLogParser(const QLocale& systemLocale = QLocale::system());

    // One line without its LF (a CR before it is dropped here).
    Line take(std::string_view line);
    // At the end of the file: false (and error() set) when the header is incomplete.
    bool finish();

    const LogFileHeader& header() const { return header_; }
    const LogFileRow& row() const { return row_; }  // after Line::row
    const LogReadError& error() const { return error_; }
    int64_t lineNumber() const { return lineNumber_; }
    // The form the first row fixed; empty before it.
    const std::optional<LogTimeForm>& timeForm() const { return form_; }

private:
    Line fail(const QString& text);
    Line takeHeader(std::string_view line);
    Line takeRow(std::string_view line);
    bool readTime(std::string_view field);

    std::vector<LogTimeForm> forms_;
    std::optional<LogTimeForm> form_;
    std::string noValue_;  // the minimum of a row without samples
    LogFileHeader header_;
    LogFileRow row_;
    LogReadError error_;
    int64_t lineNumber_ = 0;
    std::size_t headerSeen_ = 0;
    bool columnsSeen_ = false;
};

// Shared between a reading thread and the one that watches it.
struct LogReadControl {
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> bytesRead{0};
    std::atomic<int64_t> bytesTotal{0};
};

struct LogReadOutcome {
    enum class Status { done, failed, cancelled };
    Status status = Status::failed;
    LogFileHeader header;
    LogReadError error;  // when failed
    int64_t rows = 0;
};

using LogRowSink = std::function<void(const LogFileRow&)>;

// Reads the file line by line and hands every row to onRow. Only a regular file
// is read, and it is opened without waiting, so a FIFO or a device at the path
// is refused at once instead of holding the caller. Checks control->cancel
// every 64 rows and between blocks of 256 KiB.
LogReadOutcome readMeasurementLog(const QString& path, const LogRowSink& onRow, LogReadControl* control = nullptr,
                                  const QLocale& systemLocale = QLocale::system());
// The same over bytes in memory.
LogReadOutcome parseMeasurementLog(const QByteArray& bytes, const LogRowSink& onRow,
                                   const QLocale& systemLocale = QLocale::system());

}  // namespace psu
