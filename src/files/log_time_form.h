#pragma once
// How a measurement log's rows write their date and time: the short date and
// long time of the locale that wrote them (the time is left out at midnight),
// or ISO 8601. Read at speed for the formats Qt's locales use, and by Qt's own
// parser for anything else, so a big log does not wait on a slow parser.

#include <QLocale>
#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace psu {

// Dates a row may carry: nothing of this program was written before the first
// year, and a date after the last is a damaged file, not a long run.
constexpr int logFirstYear = 1970;
constexpr int logLastYear = 2200;

// One way of writing a row's date and time: a locale's short date and long time
// format (the time may be left out at midnight), or ISO 8601.
class LogTimeForm {
public:
    enum class Match { ok, notThisForm, outOfRange };
    static LogTimeForm ofLocale(const QLocale& locale);
    static LogTimeForm iso8601();

    // ok: msOut holds the time (a local time unless the text names its offset);
    // outOfRange: a date and time of this form outside logFirstYear..logLastYear.
    Match parse(std::string_view text, int64_t& msOut) const;
    // How this form writes a time, for messages: e.g. "17.12.26 15:08:50 CET".
    QString example() const;
    // "de_DE", "ISO 8601".
    QString name() const { return name_; }
    bool sameAs(const LogTimeForm& other) const;

    // Compiled format tokens; public for the parser in the .cpp only.
    struct Token;

private:
    Match parseFast(std::string_view text, int64_t& msOut, bool& understood) const;
    Match parseIso(std::string_view text, int64_t& msOut) const;
    Match parseWithQt(std::string_view text, int64_t& msOut) const;
    // Milliseconds since the epoch of a local date and time.
    int64_t localMs(int y, int mo, int d, int h, int mi, int s, int msec) const;

    QString name_;
    bool iso_ = false;
    QLocale locale_;
    QString dateFormat_, timeFormat_;
    std::shared_ptr<const std::vector<Token>> dateTokens_, timeTokens_;
    bool fastPath_ = false;  // every token of the format is one the fast parser knows
    // The start of the last local hour looked up. A form belongs to one parser,
    // so to one thread.
    mutable int64_t hourKey_ = -1;
    mutable int64_t hourStartMs_ = 0;
};

// The forms the reader tries, in this order: the given (system) locale's first,
// so a file reads as it was written on this machine; then C, en_US, en_GB,
// de_DE and fr_FR; then ISO 8601. Forms that write alike appear once.
std::vector<LogTimeForm> logTimeForms(const QLocale& systemLocale);

}  // namespace psu
