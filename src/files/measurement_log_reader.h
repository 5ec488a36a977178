#pragma once
// Reads back a measurement-log file the program wrote: its six header lines and
// its rows, for charts of a long run. The row's date and time are in the
// system's short date and long time format (as written); a row that does not
// parse stops the reading with the number of the line, so a foreign or damaged
// file is named, not guessed at.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace psu {

struct LogFileRow {
    QDateTime time;
    double maxVolt = 0, meanVolt = 0, minVolt = 0;
    double maxCurr = 0, meanCurr = 0, minCurr = 0;
    uint32_t flags = 0;
};

struct LogFileContents {
    QString sequenceFileName;
    QString title;
    QString address;
    QString identity;
    QString userData;
    std::vector<LogFileRow> rows;
};

struct LogReadError {
    int line = 0;   // 1-based; 0 when the file could not be opened or read
    QString text;   // what went wrong, ready for a message box
};

// Files larger than this are refused rather than read into memory: a log grows
// by about 100 bytes every six minutes, so a real one stays far below it.
constexpr qint64 logReadSizeLimit = 64LL * 1024 * 1024;

struct LogReadResult {
    std::optional<LogFileContents> contents;
    LogReadError error;  // set when contents is empty
};

LogReadResult readMeasurementLog(const QString& path);
// The same on the bytes of a file (for tests and for callers that hold them).
LogReadResult parseMeasurementLog(const QByteArray& bytes);

// Parses the date-time column as logDateTimeText writes it in the system's
// locale; also accepts ISO 8601. Empty when it is neither.
std::optional<QDateTime> parseLogDateTime(const QString& text);

}  // namespace psu
