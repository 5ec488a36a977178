/*
 * Turns the bytes of a measurement log into a header and a stream of rows, and stops at the first
 * line that does not fit. LineFeeder cuts blocks at each LF and passes single lines to
 * MeasurementLogParser, whose state decides what the next line must be: five keyed header lines in
 * fixed order, the column line, then rows. Rows go to the sink as they are parsed, while header,
 * row count and error gather in one LogReadOutcome. LineFeeder::finish() must come last: it parses
 * a final line without LF and checks that the header was complete.
 */
#include "files/measurement_log_reader.h"

#include "files/measurement_log.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace psu {

namespace {

// The order counts: headerSeen_ indexes this array, and takeHeader() picks the field to fill by
// the same index, so a key added or moved here needs the same change there.
constexpr std::array<std::string_view, 5> headerKeys = {
    ";File: ", ";Title: ", ";IP Address: ", ";PSU IDN: ", ";PSU PUD: "};
// Compared as a whole line, so a file with other or reordered columns is refused before a row is
// read. takeRow() assigns its fields by position and relies on this order.
constexpr std::string_view columnsLine = ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag";

// Takes the whole field or nothing: from_chars ignores the locale and stops at the first character
// it cannot use, so "12.50" gives 12.5 while "12,50" stops at the comma and is refused.
std::optional<double> number(std::string_view field) {
    // from_chars does not accept a leading plus sign, so one is removed first.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    double v = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v);
    // from_chars also reads "inf" and "nan"; the finite test keeps them out, so a NaN in a row
    // comes only from the no-value text in takeRow().
    if (field.empty() || error != std::errc{} || end != field.data() + field.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Hexadecimal without a prefix: "1F" gives 31, but "0x1F" stops at the x and is refused. A value
// that needs more than 32 bits is refused too, as from_chars reports it out of range.
std::optional<uint32_t> flagWord(std::string_view field) {
    uint32_t v = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v, 16);
    if (field.empty() || error != std::errc{} || end != field.data() + field.size()) return std::nullopt;
    return v;
}

}  // namespace

QString quoteForError(std::string_view text) {
    // Four bytes per character at most: no need to convert a megabyte to quote 80.
    const auto head = text.substr(0, static_cast<std::size_t>(logQuoteLimit) * 4);
    // The cut at 320 bytes may split a character, but UTF-8 gives at least one UTF-16 unit for
    // every three bytes, so more than 80 units come before the damaged end and truncate() removes
    // it.
    QString quoted = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));
    if (quoted.size() <= logQuoteLimit && head.size() == text.size()) return quoted;
    quoted.truncate(logQuoteLimit);
    // A character outside the basic plane takes two UTF-16 units. If the cut falls between them,
    // the lone first half is dropped and 79 units remain.
    if (!quoted.isEmpty() && quoted.back().isHighSurrogate()) quoted.chop(1);
    return quoted + QStringLiteral("...");
}

// ---- The parser

MeasurementLogParser::MeasurementLogParser(const QLocale& systemLocale)
    : forms_(logTimeForms(systemLocale)), noValue_(logNoValueText()) {}

// Replaces the whole error, which also sets eventsFile back to false. Returns Line::error so that
// callers can report and leave in one statement.
MeasurementLogParser::Line MeasurementLogParser::fail(const QString& text) {
    error_ = {lineNumber_, text};
    return Line::error;
}

// Counts the line before looking at it, so blank lines, though skipped, still count and the
// numbers in messages match those of a text editor.
MeasurementLogParser::Line MeasurementLogParser::take(std::string_view line) {
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return Line::skipped;
    return columnsSeen_ ? takeRow(line) : takeHeader(line);
}

// Expects the keys strictly in turn. For ";File: " followed by a tab and "a.seq", the key is 7
// characters, the tab stands at index 7 and the value starts at index 8. An empty value is
// accepted, a missing tab is not.
MeasurementLogParser::Line MeasurementLogParser::takeHeader(std::string_view line) {
    if (headerSeen_ < headerKeys.size()) {
        const std::string_view key = headerKeys[headerSeen_];
        const bool isKey = line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '\t';
        // Only tried before the first key has been found: there a link event tells that the user
        // picked the neighbouring file, which deserves a clearer message than a wrong header line.
        if (!isKey && headerSeen_ == 0 && looksLikeEventLine(line)) {
            fail(QStringLiteral("Line 1 is a link event (\"%1\"): this is the link's events file of a run, "
                                "not a measurement log.")
                     .arg(quoteForError(line)));
            // Must follow fail(), which overwrites the error and would clear the flag.
            // readMeasurementLog() uses it to add the name of the log beside the file.
            error_.eventsFile = true;
            return Line::error;
        }
        if (!isKey)
            return fail(QStringLiteral("Line %1 is not a measurement log header line (expected \"%2\").")
                            .arg(lineNumber_)
                            .arg(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())).trimmed()));
        const std::string_view value = line.substr(key.size() + 1);
        QString* fields[] = {&header_.sequenceFileName, &header_.title, &header_.address, &header_.identity,
                             &header_.userData};
        *fields[headerSeen_] = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
        ++headerSeen_;
        return Line::header;
    }
    if (line != columnsLine)
        return fail(QStringLiteral("Line %1 is not the column line of a measurement log.").arg(lineNumber_));
    // From here on take() sends each non-empty line to takeRow(), and finish() accepts the end of
    // the file, even with no rows at all.
    columnsSeen_ = true;
    return Line::header;
}

// Writes the time into row_.timeMs and, on the first row, fixes form_. On false the error is
// already set, so the caller only has to return.
bool MeasurementLogParser::readTime(std::string_view field) {
    // Messages are made only when needed: this runs for every row.
    const auto outOfRange = [&] {
        fail(QStringLiteral("Line %1: the date \"%2\" lies outside the years %3 to %4.")
                 .arg(lineNumber_)
                 .arg(quoteForError(field))
                 .arg(logFirstYear)
                 .arg(logLastYear));
        return false;
    };
    if (form_) {
        switch (form_->parse(field, row_.timeMs)) {
        case LogTimeForm::Match::ok:
            return true;
        case LogTimeForm::Match::outOfRange:
            return outOfRange();
        case LogTimeForm::Match::notThisForm:
            fail(QStringLiteral(
                     "Line %1: \"%2\" is not a date and time in the form of the first row (%3, such as \"%4\").")
                     .arg(lineNumber_)
                     .arg(quoteForError(field), form_->name(), form_->example()));
            return false;
        }
    }
    // The first row: the first form that reads it holds for the whole file.
    bool someOutOfRange = false;
    // The order of forms_ decides where a text fits more than one form: the first match wins and
    // later rows are held to it.
    for (const LogTimeForm& form : forms_) {
        const LogTimeForm::Match m = form.parse(field, row_.timeMs);
        if (m == LogTimeForm::Match::ok) {
            form_ = form;
            return true;
        }
        // Remembered rather than reported at once, since a later form may still read the same text
        // as a date within the range.
        someOutOfRange = someOutOfRange || m == LogTimeForm::Match::outOfRange;
    }
    if (someOutOfRange) return outOfRange();
    fail(QStringLiteral("Line %1: \"%2\" is not a date and time in a form the program writes "
                        "(expected, for instance, \"%3\" as this system writes it, or \"%4\").")
             .arg(lineNumber_)
             .arg(quoteForError(field), forms_.front().example(), LogTimeForm::iso8601().example()));
    return false;
}

// Fills row_ in place, so after an error it may hold a mix of this row and the one before; row()
// is meaningful only after Line::row.
MeasurementLogParser::Line MeasurementLogParser::takeRow(std::string_view line) {
    std::array<std::string_view, 8> fields;
    std::size_t count = 0, start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        const std::string_view field = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        // Fields past the eighth are counted but not stored, so the message can give the true
        // number. A trailing tab counts as one more, empty field.
        if (count < fields.size()) fields[count] = field;
        ++count;
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (count != fields.size())
        return fail(QStringLiteral("Line %1 has %2 fields instead of 8.").arg(lineNumber_).arg(count));
    if (!readTime(fields[0])) return Line::error;
    // Same order as the columns after the time: index 2 is minVolt and is read from fields[3].
    double* values[6] = {&row_.maxVolt, &row_.meanVolt, &row_.minVolt, &row_.maxCurr, &row_.meanCurr, &row_.minCurr};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::optional<double> v = number(fields[i + 1]);
        // A row written with no sample has no minimum.
        const bool minimum = values[i] == &row_.minVolt || values[i] == &row_.minCurr;
        // The no-value text is accepted for the two minima only; in a maximum or mean column it is
        // an error. The NaN stored for it makes hasSamples() false, because comparisons with NaN
        // are false.
        if (!v && minimum && fields[i + 1] == noValue_) {
            *values[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        if (!v)
            return fail(
                QStringLiteral("Line %1: \"%2\" is not a number.").arg(lineNumber_).arg(quoteForError(fields[i + 1])));
        *values[i] = *v;
    }
    const std::optional<uint32_t> flags = flagWord(fields[7]);
    if (!flags)
        return fail(
            QStringLiteral("Line %1: \"%2\" is not a flag word.").arg(lineNumber_).arg(quoteForError(fields[7])));
    row_.flags = *flags;
    return Line::row;
}

bool MeasurementLogParser::finish() {
    if (columnsSeen_) return true;
    error_ = {lineNumber_ + 1,
              QStringLiteral("The file ends after line %1, before the header of a measurement log is complete.")
                  .arg(lineNumber_)};
    return false;
}

// ---- Reading a file

namespace {

// Cuts bytes into lines for the parser, keeping at most one line of its own.
class LineFeeder {
public:
    LineFeeder(const QLocale& systemLocale, const LogRowSink& onRow, LogReadControl* control)
        : parser_(systemLocale), onRow_(onRow), control_(control) {}

    // False when the reading ends here (an error or a cancel).
    bool feed(const char* data, std::size_t size) {
        std::string_view rest(data, size);
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            if (end == std::string_view::npos) {
                // Tested before appending, so partial_ does not grow past the limit when a file
                // has no LF.
                if (static_cast<int64_t>(partial_.size() + rest.size()) > logLineLimit) return tooLong();
                partial_.append(rest);
                return true;
            }
            bool ok = true;
            if (partial_.empty()) {
                ok = line(rest.substr(0, end));
            } else {
                if (static_cast<int64_t>(partial_.size() + end) > logLineLimit) return tooLong();
                partial_.append(rest.substr(0, end));
                ok = line(partial_);
                partial_.clear();
            }
            if (!ok) return false;
            rest.remove_prefix(end + 1);
        }
        return true;
    }

    LogReadOutcome finish() {
        if (outcome_.status == LogReadOutcome::Status::done) {
            // The last line may lack its LF and still wait in partial_. After an error or a cancel
            // this is skipped, so the first outcome stands.
            if (!partial_.empty() && !line(partial_)) return take();
            if (!parser_.finish()) {
                outcome_.status = LogReadOutcome::Status::failed;
                outcome_.error = parser_.error();
            }
        }
        return take();
    }

    // For failures of the file itself, not of a line, hence line number 0.
    void failWith(const QString& text) {
        outcome_.status = LogReadOutcome::Status::failed;
        outcome_.error = {0, text};
    }
    bool cancelled() {
        if (control_ && control_->cancel.load(std::memory_order_relaxed)) {
            outcome_.status = LogReadOutcome::Status::cancelled;
            return true;
        }
        return false;
    }
    bool stopped() const { return outcome_.status != LogReadOutcome::Status::done; }

private:
    bool line(std::string_view text) {
        switch (parser_.take(text)) {
        case MeasurementLogParser::Line::row:
            ++outcome_.rows;
            if (onRow_) onRow_(parser_.row());
            // A cancel is looked at every 64 rows: rows in a form that Qt's parser
            // must read take a fraction of a millisecond each.
            if ((outcome_.rows & 0x3F) == 0 && cancelled()) return false;
            return true;
        case MeasurementLogParser::Line::error:
            outcome_.status = LogReadOutcome::Status::failed;
            outcome_.error = parser_.error();
            return false;
        default:
            return true;
        }
    }

    bool tooLong() {
        outcome_.status = LogReadOutcome::Status::failed;
        // The overlong line was never given to the parser, so its number is one past the last line
        // counted.
        outcome_.error = {parser_.lineNumber() + 1,
                          QStringLiteral("Line %1 is longer than %2 bytes: not a measurement log.")
                              .arg(parser_.lineNumber() + 1)
                              .arg(logLineLimit)};
        return false;
    }

    // Copies the header also after a failure, as far as it was read. It moves outcome_ out, so it
    // is the last call on a feeder.
    LogReadOutcome take() {
        outcome_.header = parser_.header();
        return std::move(outcome_);
    }

    MeasurementLogParser parser_;
    // A reference, not a copy: the sink has to outlive the feeder.
    const LogRowSink& onRow_;
    LogReadControl* control_;
    std::string partial_;
    // Starts as done, unlike the default of the struct: here done means that nothing has ended the
    // reading yet, which is what stopped() tests.
    LogReadOutcome outcome_{LogReadOutcome::Status::done, {}, {}, 0};
};

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The measurement log of the run whose events file is at path, named when it is
// there: what the user most likely meant to open.
QString measurementLogBeside(const QString& path) {
    const QString suffix = QString::fromLatin1(eventsFileSuffix);
    if (!path.endsWith(suffix, Qt::CaseInsensitive)) return {};
    const QString log = path.chopped(suffix.size()) + QStringLiteral(".txt");
    struct stat st {};
    if (::stat(QFile::encodeName(log).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return QStringLiteral(" The measurement log of that run is %1.").arg(QFileInfo(log).fileName());
}

}  // namespace

LogReadOutcome parseMeasurementLog(const QByteArray& bytes, const LogRowSink& onRow, const QLocale& systemLocale) {
    LineFeeder feeder(systemLocale, onRow, nullptr);
    // The return value is not needed: a failure is kept in the feeder, and finish() reports it.
    feeder.feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return feeder.finish();
}

LogReadOutcome readMeasurementLog(const QString& path, const LogRowSink& onRow, LogReadControl* control,
                                  const QLocale& systemLocale) {
    LineFeeder feeder(systemLocale, onRow, control);
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        feeder.failWith(QStringLiteral("Cannot open %1: %2").arg(path, systemError(errno)));
        return feeder.finish();
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the one that is read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        feeder.failWith(QStringLiteral("Cannot open %1: %2").arg(path, systemError(errno)));
    } else if (!S_ISREG(st.st_mode)) {
        feeder.failWith(QStringLiteral("%1 is not a regular file: not a measurement log.").arg(path));
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The size at opening, for progress only. Reading goes on to the end of the file, so
        // bytesRead can pass it when the log is still growing.
        if (control) control->bytesTotal.store(st.st_size, std::memory_order_relaxed);
        std::vector<char> block(256 * 1024);
        int64_t done = 0;
        while (!feeder.stopped() && !feeder.cancelled()) {
            const ssize_t n = ::read(fd, block.data(), block.size());
            // An interrupted read is tried again by way of the loop condition, so a cancel is
            // noticed here too.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                feeder.failWith(QStringLiteral("Cannot read %1: %2").arg(path, systemError(errno)));
                break;
            }
            if (n == 0) break;
            if (!feeder.feed(block.data(), static_cast<std::size_t>(n))) break;
            done += n;
            if (control) control->bytesRead.store(done, std::memory_order_relaxed);
        }
    }
    ::close(fd);
    LogReadOutcome outcome = feeder.finish();
    // Done here since the parser knows only lines, not the path needed to look for the
    // neighbouring log.
    if (outcome.status == LogReadOutcome::Status::failed && outcome.error.eventsFile)
        outcome.error.text += measurementLogBeside(path);
    return outcome;
}

}  // namespace psu
