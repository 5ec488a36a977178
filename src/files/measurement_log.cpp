#include "files/measurement_log.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace psu {

namespace {

// "%.2f" without the C library's locale: the log always uses ".".
std::string fixed2(double value) {
    std::array<char, 400> buf{};  // room for the largest double in fixed notation
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 2);
    if (ec != std::errc()) return "0.00";
    return std::string(buf.data(), end);
}

std::string upperHex(uint32_t value) {
    std::array<char, 8> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, 16);
    (void)ec;  // eight digits always fit
    std::string out(buf.data(), end);
    for (char& c : out) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Header values come from the device and the user: a line break in one would
// break the six-line header apart.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

std::string oneLine(const QString& text) { return oneLine(text.toStdString()); }

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Appends text to the open file fd whole or not at all: after a failed write
// (a full disk) the file is cut back to its old size, so the next line starts
// on a line of its own instead of gluing itself to a torn one. 0, or errno.
int appendWhole(int fd, const QByteArray& nativePath, const std::string& text) {
    struct stat before {};
    const off_t sizeBefore = ::fstat(fd, &before) == 0 ? before.st_size : -1;
    int error = 0;
    if (!writeAll(fd, text)) {
        error = errno;
        if (sizeBefore >= 0) (void)::ftruncate(fd, sizeBefore);
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
        if (sizeBefore >= 0) (void)::truncate(nativePath.constData(), sizeBefore);
    }
    return error;
}

QString errorText(const char* operation, const QString& reason, const QString& path) {
    return QStringLiteral("Error in file operation %1: ").arg(QLatin1String(operation)) + reason + QLatin1Char('\n') +
           path;
}

QString errorText(const char* operation, int error, const QString& path) {
    return errorText(operation, QString::fromLocal8Bit(std::strerror(error)), path);
}

// Rows go only into a regular file: a FIFO, a device or a socket at the path would
// swallow them or block the window thread. Empty when the file is regular.
QString notARegularFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return QStringLiteral("Not a regular file");
    // Writes to a regular file do not block anyway; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {};
}

}  // namespace

QString logFolder(const QString& dataFolder) { return dataFolder + QLatin1String("Data/"); }

namespace {
QString logStamp(const QDateTime& runStartTime) {
    return QLocale::c().toString(runStartTime, QStringLiteral("yyyy-MM-dd_hh-mm-dd"));
}
}  // namespace

QString logFileName(const QDateTime& runStartTime) { return logStamp(runStartTime) + QLatin1String(".txt"); }

QString eventsFileName(const QDateTime& runStartTime) {
    return logStamp(runStartTime) + QLatin1String(eventsFileSuffix);
}

bool looksLikeEventLine(std::string_view line) {
    constexpr std::string_view form = "0000-00-00 00:00:00 ";
    if (line.size() < form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (form[i] == '0' ? !digit : line[i] != form[i]) return false;
    }
    return true;
}

std::string eventLineText(const QDateTime& now, const QString& text) {
    return QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd hh:mm:ss ")).toStdString() + oneLine(text) + "\r\n";
}

QString appendLinkEvent(const QString& dataFolder, const QDateTime& runStartTime, const QDateTime& now,
                        const QString& text) {
    QDir().mkpath(logFolder(dataFolder));
    const QString path = logFolder(dataFolder) + eventsFileName(runStartTime);
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_NONBLOCK | O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errorText("APPEND", errno, path);
    if (const QString refused = notARegularFile(fd); !refused.isEmpty()) {
        ::close(fd);
        return errorText("APPEND", refused, path);
    }
    if (const int error = appendWhole(fd, nativePath, eventLineText(now, text)); error != 0)
        return errorText("APPEND", error, path);
    return {};
}

std::string logHeaderText(const LogHeader& h) {
    std::string out;
    out += ";File: \t" + oneLine(h.sequenceFileName) + "\r\n";
    out += ";Title: \t" + oneLine(h.title) + "\r\n";
    out += ";IP Address: \t" + oneLine(h.address) + "\r\n";
    out += ";PSU IDN: \t" + oneLine(h.identity) + "\r\n";
    out += ";PSU PUD: \t" + oneLine(h.userData) + "\r\n";
    out += ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";
    return out;
}

QString logDateTimeText(const QDateTime& now) {
    const QLocale locale = QLocale::system();
    QString text = locale.toString(now.date(), QLocale::ShortFormat);
    const QTime t = now.time();
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0)
        text += QLatin1Char(' ') + locale.toString(t, QLocale::LongFormat);
    return text;
}

std::string logRowText(const QDateTime& now, const SampleStats& s, uint32_t statusFlags) {
    // Without a sample there is no minimum: the row says "----" as a readout does
    // (older versions wrote the page's start value of ten megavolts).
    const auto minimum = [](const RunningStats& r) { return r.empty() ? logNoValueText() : fixed2(r.min); };
    std::string row = oneLine(logDateTimeText(now));
    row += "\t" + fixed2(s.volt.max) + "\t" + fixed2(s.volt.mean()) + "\t" + minimum(s.volt);
    row += "\t" + fixed2(s.curr.max) + "\t" + fixed2(s.curr.mean()) + "\t" + minimum(s.curr);
    row += "\t" + upperHex(statusFlags) + "\r\n";
    return row;
}

bool takeLogRowTurn(LogRowCause cause, uint32_t runSeconds, uint32_t& lastLoggedSecond, uint32_t& lastLoggedMultiple,
                    uint32_t period) {
    const uint32_t multiple = runSeconds - runSeconds % std::max(period, 1u);
    bool due = true;
    switch (cause) {
    case LogRowCause::Tick:
        due = multiple != lastLoggedMultiple;
        break;
    case LogRowCause::Restart:
        // The new run's multiple 0 is covered whether or not a row goes out for it.
        lastLoggedMultiple = multiple;
        due = runSeconds != lastLoggedSecond;
        break;
    case LogRowCause::DoubleClick:
        break;
    }
    if (!due) return false;
    lastLoggedSecond = runSeconds;
    lastLoggedMultiple = multiple;
    return true;
}

LogRowResult writeLogRow(const QString& dataFolder, const LogRowRequest& request, uint32_t& lastLoggedSecond,
                         SampleStats& logStats) {
    LogRowResult result;
    if (!request.forced && request.runSeconds == lastLoggedSecond) return result;
    lastLoggedSecond = request.runSeconds;
    result.statusText = QStringLiteral(" Writing data to log file");

    // A failure here shows up as the open failure below.
    QDir().mkpath(logFolder(dataFolder));
    const QString path = logFolder(dataFolder) + logFileName(request.runStartTime);
    const QByteArray nativePath = QFile::encodeName(path);
    const std::string row = logRowText(request.now, logStats, request.statusFlags);

    // Both opens leave an existing file's content alone: O_APPEND never
    // truncates, and O_EXCL refuses a file that appeared since the check.
    const bool exists = QFileInfo::exists(path);
    const char* operation = exists ? "APPEND" : "REWRITE";
    // Non-blocking: a FIFO at the path must not hold the window thread in open().
    const int flags =
        O_NONBLOCK | (exists ? (O_WRONLY | O_APPEND | O_CLOEXEC) : (O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC));
    const int fd = ::open(nativePath.constData(), flags, 0644);
    if (fd < 0) {
        result.outcome = LogRowResult::Outcome::Failed;
        result.errorMessage = errorText(operation, errno, path);
        return result;
    }
    if (const QString refused = notARegularFile(fd); !refused.isEmpty()) {
        ::close(fd);
        result.outcome = LogRowResult::Outcome::Failed;
        result.errorMessage = errorText(operation, refused, path);
        return result;
    }
    const std::string text = exists ? row : logHeaderText(request.header) + row;
    // A row goes in whole or not at all: a torn row would glue the next one to it.
    if (const int error = appendWhole(fd, nativePath, text); error != 0) {
        // A file we just created holds a torn header at most; drop it so the
        // next row starts it afresh.
        if (!exists) ::unlink(nativePath.constData());
        result.outcome = LogRowResult::Outcome::Failed;
        result.errorMessage = errorText(operation, error, path);
        return result;
    }

    if (exists) {
        result.outcome = LogRowResult::Outcome::Appended;
    } else {
        result.outcome = LogRowResult::Outcome::Created;
        result.createdPath = path;
        result.commLogLine = QStringLiteral("Log to file: ") + path;
    }
    logStats.reset();
    return result;
}

}  // namespace psu
