/*
 * Saves the state of a run as sectioned key=value text and reads it back, so that a run left open
 * can be found again. runJournalText() builds the text with Writer and writeRunJournal() replaces
 * the file in one step. parseRunJournal() mirrors it through Reader, which throws a FileError at
 * the first missing or malformed key, so a caller gets a complete RunJournal or none. Key names,
 * escapes and the shift from 0-based index to 1-based number must agree on both sides.
 * findOpenRunJournal() reads the journals of a folder and offers the latest if it is unfinished
 * and recent.
 */
#include "files/run_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "files/ini_file.h"
#include "files/measurement_log.h"

namespace psu {

namespace {

// Its first CR LF follows the line end of the last key, which makes a blank line.
// parseRunJournal() wants these exact bytes at the very end, so even an extra line after them is
// refused.
constexpr std::string_view endMark = "\r\n[End]\r\n";

constexpr const char* journalSection = "Journal";
constexpr const char* runSection = "Run";
constexpr const char* supplySection = "Supply";
constexpr const char* channelSection = "Channels";
constexpr const char* curveSection = "Curve";

// ---- Writing ------------------------------------------------------------------

std::string quotedText(std::string_view bytes) {
    // Upper-case digits for the \x escapes; unquoted() reads them back with from_chars, which
    // takes either case.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : bytes) {
        // Plain char may be signed. Without the cast, UTF-8 bytes from 0x80 up could be negative,
        // pass the test below 0x20 and be escaped as control characters.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Control characters are written as two hex digits: 0x1B has the high half 1 and the
            // low half 11, giving \x1B. Other bytes, UTF-8 sequences included, go out unchanged.
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string quotedText(const QString& text) { return quotedText(text.toUtf8().toStdString()); }

// The shortest text that reads back as the same double.
std::string exactNumber(double value) {
    // 64 characters are ample: the shortest form of a double takes at most 24. to_chars ignores
    // the locale, so the decimal sign is a point wherever the journal is written.
    std::array<char, 64> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return ec == std::errc() ? std::string(buf.data(), end) : std::string("nan");
}

// Local time with its offset, so the instant survives a change of zone.
std::string isoTime(const QDateTime& t) {
    // The dash stands for no time; Reader::time() turns it back into an invalid QDateTime.
    if (!t.isValid()) return "-";
    // A local time prints without an offset in ISO form. Converting it to its own fixed offset
    // keeps the clock reading and adds a suffix such as +02:00, without which Reader::time()
    // refuses it.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

// Collects the text in memory. Values are put in as given, so free text must pass through
// quotedText() first: a raw line break would end the value and start a line of its own.
class Writer {
public:
    void section(const char* name) {
        // A blank line goes before each section but the first.
        if (!text_.empty()) text_ += "\r\n";
        text_ += "[" + std::string(name) + "]\r\n";
    }
    void key(std::string_view name, std::string_view value) { text_.append(name).append("=").append(value) += "\r\n"; }
    // Joins name and number: "On" with 3 gives On3. numbered() builds the same names for reading.
    void key(std::string_view name, int index, std::string_view value) {
        key(std::string(name) + std::to_string(index), value);
    }
    template <typename Int>
    void number(std::string_view name, Int value) {
        key(name, std::to_string(value));
    }
    template <typename Int>
    void number(std::string_view name, int index, Int value) {
        key(name, index, std::to_string(value));
    }
    // The end mark after a blank line, as before every section.
    std::string finish() { return text_ + std::string(endMark); }

private:
    std::string text_;
};

// ---- Reading ------------------------------------------------------------------

[[noreturn]] void refuse(const QString& path, const QString& what) {
    // Does not return, so code after a failed check may use the value without a further test, as
    // raw() does.
    throw FileError(path, QStringLiteral("Run journal \"%1\" refused: %2").arg(path, what));
}

QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Undoes quotedText() and is strict about it: an unknown escape, a bare quote or a raw control
// character gives nullopt instead of a guess.
std::optional<std::string> unquoted(std::string_view value) {
    // The length test stops a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7F) return std::nullopt;  // written escaped, always
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the end has nothing to escape. This catches a value such as "abc\" whose
        // closing quote is itself escaped.
        if (++i >= value.size()) return std::nullopt;
        switch (value[i]) {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            unsigned byte = 0;
            // i stands on the x here, so both i + 1 and i + 2 must lie inside the text.
            if (i + 2 >= value.size()) return std::nullopt;
            const std::string_view digits = value.substr(i + 1, 2);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + 2, byte, 16);
            // Both digits must be used: from_chars would accept the 1 of "1g" and stop, which end
            // shows.
            if (ec != std::errc() || end != digits.data() + 2) return std::nullopt;
            out += static_cast<char>(byte);
            // Moves to the second digit; the loop's own step then goes past it.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Typed access to the parsed text. Each getter starts from raw(), so a missing key is refused the
// same way for every type, and a malformed value ends in wrong().
class Reader {
public:
    Reader(std::string_view text, const QString& path) : ini_(IniFile::fromText(text)), path_(path) {}

    std::string raw(const char* section, const std::string& key) const {
        const std::optional<std::string> value = ini_.readString(section, key);
        if (!value) refuse(path_, QStringLiteral("the key %1 in [%2] is missing").arg(latin1(key), latin1(section)));
        return *value;
    }
    // Quotes at most 80 bytes of the value, so a damaged file cannot fill the message box.
    [[noreturn]] void wrong(const char* section, const std::string& key, const std::string& value,
                            const char* expected) const {
        refuse(path_, QStringLiteral("%1=%2 in [%3] is not %4")
                          .arg(latin1(key), latin1(value.substr(0, 80)), latin1(section), QLatin1String(expected)));
    }

    // The whole value must be one number within min and max. from_chars itself reports a number
    // too big for Int, so it is refused, not wrapped; a leading space or plus sign is refused too.
    template <typename Int>
    Int integer(const char* section, const std::string& key, Int min = std::numeric_limits<Int>::min(),
                Int max = std::numeric_limits<Int>::max()) const {
        const std::string value = raw(section, key);
        Int result{};
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || result < min || result > max)
            wrong(section, key, value, "a whole number in range");
        return result;
    }
    double real(const char* section, const std::string& key) const {
        const std::string value = raw(section, key);
        double result = 0.0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
        // from_chars reads "inf" and "nan" as numbers; the finite test refuses them.
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(result))
            wrong(section, key, value, "a number");
        return result;
    }
    bool flag(const char* section, const std::string& key) const {
        const std::string value = raw(section, key);
        if (value != "0" && value != "1") wrong(section, key, value, "1 or 0");
        return value == "1";
    }
    // Returns the unescaped bytes as they were written. The supply's identity is read this way, so
    // bytes that are not valid UTF-8 survive, which a trip through QString in text() would not
    // allow.
    std::string bytes(const char* section, const std::string& key) const {
        const std::string value = raw(section, key);
        const std::optional<std::string> text = unquoted(value);
        if (!text) wrong(section, key, value, "a text in double quotes");
        return *text;
    }
    QString text(const char* section, const std::string& key) const {
        const std::string b = bytes(section, key);
        // The explicit length keeps a zero byte, written as \x00, from ending the text early.
        return QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
    }
    QDateTime time(const char* section, const std::string& key) const {
        const std::string value = raw(section, key);
        // Written by isoTime() for an invalid time, so it is an accepted value and not an error.
        if (value == "-") return {};
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(value.c_str()), Qt::ISODateWithMs);
        // Only a time with its offset names one instant. It keeps that offset: the
        // run's start names its files by the clock it was written with, also after
        // a change to or from summer time.
        if (!t.isValid() || t.timeSpec() == Qt::LocalTime)
            wrong(section, key, value, "a date and time with its offset");
        return t;
    }

private:
    IniFile ini_;
    // A reference: the path given to the constructor has to outlive the reader.
    const QString& path_;
};

std::string numbered(const char* key, int index) { return std::string(key) + std::to_string(index); }

}  // namespace

// Builds on the log's file name, so the journal of a run carries the same stamp as its log and
// differs only in the ending.
QString runJournalFileName(const QDateTime& runStartTime) {
    QString name = logFileName(runStartTime);
    name.chop(4);  // ".txt"
    return name + QLatin1String(runJournalSuffix);
}

// A key added here must be read in parseRunJournal() as well. There a key that is missing refuses
// the whole journal, so a new one makes older files unreadable under the same format number.
std::string runJournalText(const RunJournal& j) {
    Writer w;
    w.section(journalSection);
    w.number("Format", j.format);
    w.key("Written", isoTime(j.written));
    w.number("Finished", j.finished ? 1 : 0);

    w.section(runSection);
    w.key("State", j.running ? "running" : "stopped");
    w.number("Second", j.runSeconds);
    // Shifted by one so that -1 is written as 0. The reader accepts 0 up to Steps, so curveStep
    // has to stay below curveStepCount for the journal to be read back.
    w.number("CurveStep", j.curveStep + 1);
    w.number("LastEvaluatedSecond", j.lastEvaluatedSecond);
    w.number("LastLoggedSecond", j.lastLoggedSecond);
    w.number("LastLoggedMultiple", j.lastLoggedMultiple);
    w.key("Start", isoTime(j.runStartTime));
    w.key("Title", quotedText(j.title));
    w.key("Sequence", quotedText(j.sequenceFile));
    w.key("Log", quotedText(j.logFile));
    w.key("Events", quotedText(j.eventsFile));

    w.section(supplySection);
    w.key("Address", quotedText(j.address));
    w.number("Port", j.port);
    w.key("Identity", quotedText(j.identity));

    w.section(channelSection);
    w.number("Evaluated", j.records.evaluated ? 1 : 0);
    for (int i = 0; i < channelCount; ++i) {
        const ChannelTiming& c = j.records.channelTimings[static_cast<std::size_t>(i)];
        // Channels are numbered from 1 in the file and from 0 in memory: On1 belongs to
        // channelTimings[0].
        const int n = i + 1;
        w.number("On", n, c.onTime);
        w.number("Off", n, c.offTime);
        w.number("Blink", n, c.blink);
        w.number("Active", n, c.active ? 1 : 0);
        w.number("Total", n, c.total);
        w.number("State", n, c.state);
        w.number("PhaseLeft", n, c.phaseLeft);
        w.number("UsedTime", n, c.usedTime);
    }

    w.section(curveSection);
    // The count is held within the array before it serves as loop limit, so a count out of range
    // cannot index past curveSteps.
    const int steps = std::clamp(j.curveStepCount, 0, maxCurveSteps);
    w.number("Steps", steps);
    for (int s = 0; s < steps; ++s) {
        const CurveStep& step = j.records.curveSteps[static_cast<std::size_t>(s)];
        const int n = s + 1;
        w.number("Duration", n, step.duration);
        // Written with all the digits needed, so a resumed curve gets the same setpoint and not a
        // rounded one.
        w.key("Voltage", n, exactNumber(step.voltage));
        w.key("Current", n, exactNumber(step.current));
        w.number("StepLeft", n, step.stepLeft);
    }
    return w.finish();
}

// QSaveFile writes to a temporary file and renames it over the target in commit(), so a crash
// halfway leaves the previous journal in place. Each failure is thrown as a FileError.
void writeRunJournal(const QString& path, const RunJournal& journal) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileError(path, QStringLiteral("Cannot create folder \"%1\" for \"%2\"").arg(folder, path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(path, QStringLiteral("Cannot write file \"%1\": %2").arg(path, file.errorString()));
    const std::string text = runJournalText(journal);
    const auto size = static_cast<qint64>(text.size());
    // A failed write must not be committed: the old journal is better than a torn one.
    if (file.write(text.data(), size) != size || !file.flush()) {
        // Taken before cancelWriting(), which sets an error text of its own and would hide the
        // real reason.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileError(path, QStringLiteral("Cannot write file \"%1\": %2").arg(path, reason));
    }
    if (!file.commit())
        throw FileError(path, QStringLiteral("Cannot write file \"%1\": %2").arg(path, file.errorString()));
}

// Does no file access; path serves the messages only. Throws a FileError on the first problem, so
// a half-filled journal is not returned.
RunJournal parseRunJournal(std::string_view text, const QString& path) {
    // The end first: a file cut short may still hold every key, with a value cut.
    if (text.size() < endMark.size() || text.substr(text.size() - endMark.size()) != endMark)
        refuse(path, QStringLiteral("it ends early (no [End] line): the file was cut short"));
    const Reader r(text, path);

    RunJournal j;
    j.format = r.integer<int>(journalSection, "Format");
    // Checked before the other keys, so a journal of another format is named as such and not
    // reported for a key it lacks.
    if (j.format != runJournalFormat)
        refuse(path,
               QStringLiteral("it has format %1, this program reads format %2").arg(j.format).arg(runJournalFormat));
    j.written = r.time(journalSection, "Written");
    j.finished = r.flag(journalSection, "Finished");

    const std::string state = r.raw(runSection, "State");
    // Other words are refused, not taken as stopped, since the next line only compares with
    // running.
    if (state != "running" && state != "stopped") r.wrong(runSection, "State", state, "running or stopped");
    j.running = state == "running";
    j.runSeconds = r.integer<int32_t>(runSection, "Second");
    j.lastEvaluatedSecond = r.integer<uint32_t>(runSection, "LastEvaluatedSecond");
    j.lastLoggedSecond = r.integer<uint32_t>(runSection, "LastLoggedSecond");
    j.lastLoggedMultiple = r.integer<uint32_t>(runSection, "LastLoggedMultiple");
    j.runStartTime = r.time(runSection, "Start");
    j.title = r.text(runSection, "Title");
    j.sequenceFile = r.text(runSection, "Sequence");
    j.logFile = r.text(runSection, "Log");
    j.eventsFile = r.text(runSection, "Events");

    j.address = r.text(supplySection, "Address");
    j.port = r.integer<int>(supplySection, "Port", 1, 65535);
    j.identity = r.bytes(supplySection, "Identity");

    j.records.evaluated = r.flag(channelSection, "Evaluated");
    for (int i = 0; i < channelCount; ++i) {
        // A reference into the journal, so the values read below land in j directly.
        ChannelTiming& c = j.records.channelTimings[static_cast<std::size_t>(i)];
        const int n = i + 1;
        c.onTime = r.integer<int32_t>(channelSection, numbered("On", n));
        c.offTime = r.integer<int32_t>(channelSection, numbered("Off", n));
        c.blink = r.integer<int32_t>(channelSection, numbered("Blink", n));
        c.active = r.flag(channelSection, numbered("Active", n));
        c.total = r.integer<int32_t>(channelSection, numbered("Total", n));
        c.state = r.integer<int32_t>(channelSection, numbered("State", n), -2, 1);
        c.phaseLeft = r.integer<int32_t>(channelSection, numbered("PhaseLeft", n));
        c.usedTime = r.integer<int32_t>(channelSection, numbered("UsedTime", n));
    }

    // The range check matters beyond the message: this number limits the loop and indexes
    // curveSteps just below.
    j.curveStepCount = r.integer<int>(curveSection, "Steps", 0, maxCurveSteps);
    for (int s = 0; s < j.curveStepCount; ++s) {
        CurveStep& step = j.records.curveSteps[static_cast<std::size_t>(s)];
        const int n = s + 1;
        step.duration = r.integer<int32_t>(curveSection, numbered("Duration", n));
        step.voltage = r.real(curveSection, numbered("Voltage", n));
        step.current = r.real(curveSection, numbered("Current", n));
        step.stepLeft = r.integer<int32_t>(curveSection, numbered("StepLeft", n));
    }
    // Stands in the Run section but is read last, because its upper limit is the number of steps.
    // With Steps=3 the file may hold 0 to 3, which become -1 to 2, where -1 is no step.
    j.curveStep = r.integer<int>(runSection, "CurveStep", 0, j.curveStepCount) - 1;
    return j;
}

RunJournal readRunJournal(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) refuse(path, QStringLiteral("the file does not exist"));
    // Tested before opening, so a folder is refused by name, and a FIFO does not hold the program
    // while it waits for a writer.
    if (!info.isFile()) refuse(path, QStringLiteral("it is not a regular file"));
    if (info.size() > IniFile::maxFileSize) refuse(path, QStringLiteral("the file is too large"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, QStringLiteral("Cannot read file \"%1\": %2").arg(path, file.errorString()));
    // Asks for one byte more than allowed: the file may have grown since its size was checked, and
    // the extra byte shows it. A file of exactly the maximum size still passes.
    const QByteArray data = file.read(IniFile::maxFileSize + 1);
    // read() gives an empty array both for an empty file and for a failure; only the error state
    // tells them apart.
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, QStringLiteral("Cannot read file \"%1\": %2").arg(path, file.errorString()));
    if (data.size() > IniFile::maxFileSize) refuse(path, QStringLiteral("the file is too large"));
    return parseRunJournal(std::string_view(data.constData(), static_cast<std::size_t>(data.size())), path);
}

// Finished journals take part in the search too: if the latest run ended properly, nothing is
// offered, even when an older journal was left unfinished. A folder without journals gives an
// empty result.
JournalSearch findOpenRunJournal(const QString& folder, const QDateTime& now, const RunSettings& settings) {
    JournalSearch found;
    const QDir dir(folder);
    // The file names' stamps do not order runs within a minute (and repeat the
    // day where the seconds would be): the journals' own times do.
    std::optional<RunJournal> latest;
    QString latestPath;
    for (const QString& name :
         dir.entryList({QStringLiteral("*") + QLatin1String(runJournalSuffix)}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        try {
            RunJournal journal = readRunJournal(path);
            // Strictly later, so of two journals with the same time the first by file name stays,
            // which the sorted listing makes repeatable.
            if (!latest || journal.written > latest->written) {
                latest = std::move(journal);
                latestPath = path;
            }
        } catch (const FileError& e) {
            // One unreadable journal does not end the search; its message is kept for the caller
            // beside the result.
            found.refused << e.message();
        }
    }
    // Judged only after the loop, when the latest is known. Its written time must be looked at
    // before the move below empties the local copy.
    if (latest && !latest->finished && runIsRecent(latest->written, now, settings)) {
        found.open = std::move(latest);
        found.openPath = latestPath;
    }
    return found;
}

}  // namespace psu
