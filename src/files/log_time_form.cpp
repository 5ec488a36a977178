/*
 * Turns the time text of a log row into milliseconds since 1970 UTC, for one of several ways of
 * writing it. ofLocale compiles a locale's short date and long time formats into tokens once;
 * parse then tries a quick reading along those tokens and leaves what it cannot take to Qt's
 * parser. The ISO form has a quick reader of its own with a similar fallback. Times without an
 * offset pass through localMs, which remembers the last hour it looked up, so even const parsing
 * updates the form. logTimeForms builds the ordered list of distinct forms.
 */
#include "files/log_time_form.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <string>

namespace psu {

namespace {

// The instant every example in a message shows.
QDateTime exampleTime() { return QDateTime(QDate(2026, 12, 17), QTime(15, 8, 50)); }

bool inRange(int year) { return year >= logFirstYear && year <= logLastYear; }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so that a leap day falls at the very end: January and February
    // belong to the year before, and 2026-01-05 is worked out with y = 2025.
    y -= m <= 2;
    // The calendar repeats every 400 years. Taking off 399 first makes the division round down for
    // negative years: y = -1 gives era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // With months numbered from March = 0, (153 * month + 2) / 5 is the number of days before that
    // month. For 17 December the month is 9: 1379 / 5 = 275, and 275 + 17 - 1 = 291. Adding -3 to
    // the unsigned m wraps round and still comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the day count from 0000-03-01 to 1970-01-01. That last
    // date gives 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t utcMs(int y, int mo, int d, int h, int mi, int s, int ms) {
    return ((daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 24 + h) * 60 + mi) * 60'000LL +
           s * 1000LL + ms;
}

// On success length is the size of the blank in UTF-8 bytes, by which the caller moves pos. pos
// may equal text.size(), where substr gives an empty view, but must not exceed it, or substr
// throws.
bool isSpaceAt(std::string_view text, std::size_t pos, std::size_t& length) {
    // A blank, a no-break space or a narrow no-break space: locales differ in which
    // they put before AM/PM, and Qt versions too.
    if (pos < text.size() && text[pos] == ' ') return length = 1, true;
    if (text.substr(pos, 2) == "\xC2\xA0") return length = 2, true;
    if (text.substr(pos, 3) == "\xE2\x80\xAF") return length = 3, true;
    return false;
}

// Bytes beyond ASCII must match exactly, which is why compileFormat lists capital and small
// spellings of the AM/PM texts as names of their own.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Callers cut a piece of the name's length out of the text; near the end that piece is
    // shorter, and this test turns it down.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// One step of a compiled format, carried out by follow. The digit kinds read from minDigits to
// maxDigits digits, and the other kinds ignore both numbers. hour12 survives compilation only when
// the format shows AM/PM; otherwise it is turned into hour.
struct LogTimeForm::Token {
    enum Kind { literal, space, day, month, monthName, year2, year4, hour, hour12, minute, second, millis, ampm, zone };
    Kind kind = literal;
    int minDigits = 1, maxDigits = 2;
    std::string text;                // literal: its bytes
    std::vector<std::string> names;  // monthName: 12 names, again and again; ampm: AM, PM, AM, PM...
    char32_t zero = U'0';            // digits: the locale's zero (ASCII digits are taken too)
};

namespace {

using Token = LogTimeForm::Token;

// Compiles a Qt date or time format into tokens; false when it holds one the
// fast parser does not know (the form then leaves every row to Qt's parser).
bool compileFormat(const QString& format, const QLocale& locale, std::vector<Token>& tokens) {
    bool twelveHour = false;
    // An unsupported field clears this but does not stop the loop, so the token list may lack that
    // field; it must not be used when the result is false.
    bool known = true;
    auto addLiteral = [&](const QString& text) {
        // No empty literal may enter the list, because follow takes the first byte of a literal
        // that comes after a zone.
        if (text.isEmpty()) return;
        const QByteArray bytes = text.toUtf8();
        if (!tokens.empty() && tokens.back().kind == Token::literal)
            tokens.back().text += bytes.toStdString();
        else
            tokens.push_back({Token::literal, 0, 0, bytes.toStdString(), {}});
    };
    // Taken as a code point, since the zero digit of some scripts needs two QChars. digitAt
    // expects the other nine digits to follow it in order.
    const QList<uint> zero = locale.zeroDigit().toUcs4();
    auto addDigits = [&](Token::Kind kind, int count, int fixed) {
        Token t;
        t.kind = kind;
        if (!zero.isEmpty()) t.zero = static_cast<char32_t>(zero.front());
        // A single letter means no leading zero: "d" accepts one or two digits and "z" one to
        // three, while "dd" demands two and "yyyy" four.
        t.minDigits = count == 1 ? 1 : fixed;
        t.maxDigits = fixed;
        tokens.push_back(t);
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        // How often a letter repeats decides its meaning, so the whole run is taken at once: "MM"
        // is one two-digit month, "MMM" a short name.
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        if (c == QLatin1Char('\'')) {
            // Quoted text; two quotes stand for one.
            if (run >= 2 && run % 2 == 0) {
                addLiteral(QString(run / 2, QLatin1Char('\'')));
                i += run;
                continue;
            }
            const qsizetype end = format.indexOf(QLatin1Char('\''), i + 1);
            // A quote without a partner makes the format unusable for the quick reading.
            if (end < 0) return false;
            addLiteral(format.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F)) {
            // Neighbouring blanks of whatever kind share one token, because follow lets that token
            // take one blank or more.
            if (tokens.empty() || tokens.back().kind != Token::space) tokens.push_back({Token::space, 0, 0, {}, {}});
            i += run;
            continue;
        }
        switch (c.unicode()) {
        case 'd':
            // "ddd" and "dddd" stand for weekday names, which have no token kind.
            if (run > 2)
                known = false;
            else
                addDigits(Token::day, static_cast<int>(run), 2);
            break;
        case 'M':
            if (run <= 2) {
                addDigits(Token::month, static_cast<int>(run), 2);
            } else if (run <= 4) {
                Token t;
                t.kind = Token::monthName;
                const QLocale::FormatType type = run == 3 ? QLocale::ShortFormat : QLocale::LongFormat;
                // The names used inside a date come first, then the standalone ones, since some
                // languages inflect them. Both halves run from January to December, so follow gets
                // the month from the index modulo 12.
                for (int m = 1; m <= 12; ++m) t.names.push_back(locale.monthName(m, type).toUtf8().toStdString());
                for (int m = 1; m <= 12; ++m)
                    t.names.push_back(locale.standaloneMonthName(m, type).toUtf8().toStdString());
                tokens.push_back(t);
            } else {
                known = false;
            }
            break;
        case 'y':
            if (run == 2)
                addDigits(Token::year2, 2, 2);
            else if (run == 4)
                addDigits(Token::year4, 4, 4);
            else
                known = false;
            break;
        case 'h':
        case 'H':
            if (run > 2)
                known = false;
            else
                addDigits(c == QLatin1Char('h') ? Token::hour12 : Token::hour, static_cast<int>(run), 2);
            break;
        case 'm':
            if (run > 2)
                known = false;
            else
                addDigits(Token::minute, static_cast<int>(run), 2);
            break;
        case 's':
            if (run > 2)
                known = false;
            else
                addDigits(Token::second, static_cast<int>(run), 2);
            break;
        case 'z':
            if (run == 1)
                addDigits(Token::millis, 1, 3);
            else if (run == 3)
                addDigits(Token::millis, 3, 3);
            else
                known = false;
            break;
        case 'A':
        case 'a': {
            // "AP", "ap", "A" or "a": the locale's AM/PM text.
            if (run == 1 && i + 1 < format.size() && format[i + 1].toLower() == QLatin1Char('p')) run = 2;
            Token t;
            t.kind = Token::ampm;
            // Qt writes "AP" in capitals and "ap" in small letters, beyond ASCII too.
            for (const QString& text :
                 {locale.amText(), locale.pmText(), locale.amText().toUpper(), locale.pmText().toUpper(),
                  locale.amText().toLower(), locale.pmText().toLower()})
                t.names.push_back(text.toUtf8().toStdString());
            tokens.push_back(t);
            // AM/PM may come after the hour in the format, so the meaning of "h" is settled once
            // the loop is over.
            twelveHour = true;
            break;
        }
        case 't':
            tokens.push_back({Token::zone, 0, 0, {}, {}});
            break;
        default:
            // Separators such as '.', '/' and ':' arrive here, and so do letters that have no
            // meaning as a field.
            addLiteral(format.mid(i, run));
        }
        i += run;
    }
    // In Qt's formats h is the 24-hour clock unless AM/PM is shown.
    if (!twelveHour)
        for (Token& t : tokens)
            if (t.kind == Token::hour12) t.kind = Token::hour;
    return known;
}

// A digit at pos: ASCII, or the locale's own (Arabic, Devanagari, ...), which
// Qt writes for those locales.
bool digitAt(std::string_view text, std::size_t pos, char32_t zero, int& digit, std::size_t& length) {
    if (pos >= text.size()) return false;
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead >= '0' && lead <= '9') {
        digit = lead - '0';
        length = 1;
        return true;
    }
    // Only locales with digits of their own go on to decode UTF-8, and a byte below 0xC0 cannot
    // begin a multi-byte character.
    if (zero == U'0' || lead < 0xC0) return false;
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (pos + length > text.size()) return false;
    // The shifted mask keeps the 5, 4 or 3 value bits of a lead byte for lengths 2, 3 and 4; each
    // following byte adds six more. The Arabic digit three, bytes D9 A3, gives 0x19, then 0x663,
    // and less the zero 0x660 that is 3.
    char32_t c = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    if (c < zero || c > zero + 9) return false;
    digit = static_cast<int>(c - zero);
    return true;
}

// Collects what follow reads. Month and day begin at -1, which no valid date has, so a format
// without them cannot produce a date. The time parts begin at 0, which makes a row with just a
// date mean midnight.
struct Fields {
    int year = -1, month = -1, day = -1;
    int hour = 0, minute = 0, second = 0, millis = 0;
    int ampm = -1;  // 0 AM, 1 PM
};

// Reads tokens from text at pos; false when the text does not follow them.
bool follow(const std::vector<Token>& tokens, std::string_view text, std::size_t& pos, Fields& f) {
    // pos and f change as the tokens match, even if a later token fails, so the caller has to
    // discard both when the result is false.
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        // A zone at the end may be missing, with the blank before it: Qt writes
        // none for some clocks, and a hand-made log may leave it out.
        if (pos == text.size()) {
            bool onlyZone = true;
            for (std::size_t r = k; r < tokens.size() && onlyZone; ++r)
                onlyZone = tokens[r].kind == Token::zone || tokens[r].kind == Token::space;
            if (onlyZone) return true;
        }
        switch (t.kind) {
        case Token::literal:
            if (text.substr(pos, t.text.size()) != t.text) return false;
            pos += t.text.size();
            break;
        case Token::space: {
            std::size_t length = 0;
            // One blank is required and further ones are skipped, so a row with doubled blanks
            // still fits.
            if (!isSpaceAt(text, pos, length)) return false;
            while (isSpaceAt(text, pos, length)) pos += length;
            break;
        }
        case Token::monthName: {
            std::size_t best = 0;
            int month = -1;
            for (std::size_t n = 0; n < t.names.size(); ++n) {
                const std::string& name = t.names[n];
                // The longest match wins, because one name can be the beginning of another and a
                // shorter hit would leave letters behind for the next token to stumble over.
                if (name.empty() || name.size() <= best) continue;
                if (equalsIgnoringAsciiCase(text.substr(pos, name.size()), name)) {
                    best = name.size();
                    // The twelve names repeat, so index 2 and index 14 both mean March.
                    month = static_cast<int>(n % 12) + 1;
                }
            }
            if (month < 0) return false;
            f.month = month;
            pos += best;
            break;
        }
        case Token::ampm: {
            int which = -1;
            for (std::size_t n = 0; n < t.names.size(); ++n) {
                const std::string& name = t.names[n];
                if (!name.empty() && equalsIgnoringAsciiCase(text.substr(pos, name.size()), name)) {
                    // Even places hold AM texts and odd places PM texts, in each of the three
                    // spellings.
                    which = static_cast<int>(n % 2);
                    pos += name.size();
                    break;
                }
            }
            if (which < 0) return false;
            f.ampm = which;
            break;
        }
        case Token::zone: {
            // The zone's name is not read: a log's times are this machine's local
            // times. It runs to the next blank, the text that follows it in the
            // format (a bracket), or the end.
            const char stop =
                k + 1 < tokens.size() && tokens[k + 1].kind == Token::literal ? tokens[k + 1].text.front() : ' ';
            std::size_t length = 0;
            while (pos < text.size() && text[pos] != stop && !isSpaceAt(text, pos, length)) ++pos;
            break;
        }
        default: {
            int value = 0, digits = 0, digit = 0;
            std::size_t length = 0;
            // Stopping at maxDigits splits fields that run together: "20261217" under "yyyyMMdd"
            // is read as 2026, 12 and 17.
            while (digits < t.maxDigits && digitAt(text, pos, t.zero, digit, length)) {
                value = value * 10 + digit;
                pos += length;
                ++digits;
            }
            if (digits < t.minDigits) return false;
            switch (t.kind) {
            case Token::day:
                f.day = value;
                break;
            case Token::month:
                f.month = value;
                break;
            // Two digits mean 1970 to 2069: no log is older than the program.
            case Token::year2:
                f.year = value < 70 ? 2000 + value : 1900 + value;
                break;
            case Token::year4:
                f.year = value;
                break;
            case Token::hour:
            case Token::hour12:
                f.hour = value;
                break;
            case Token::minute:
                f.minute = value;
                break;
            case Token::second:
                f.second = value;
                break;
            case Token::millis:
                // The digits are a decimal fraction of a second: "5" means 500 ms, "25" means 250
                // ms and "250" is taken as it is.
                f.millis = digits == 1 ? value * 100 : digits == 2 ? value * 10 : value;
                break;
            default:
                break;
            }
        }
        }
    }
    return true;
}

// compileFormat turns hour12 into hour when no AM/PM is shown, so one that remains means the hour
// has to be combined with the AM/PM field.
bool hasTwelveHourClock(const std::vector<Token>& tokens) {
    for (const Token& t : tokens)
        if (t.kind == Token::hour12) return true;
    return false;
}

}  // namespace

// The zone's offset is looked up once per hour of the file: a lookup costs tens
// of microseconds, and a big log holds millions of rows.
int64_t LogTimeForm::localMs(int y, int mo, int d, int h, int mi, int s, int msec) const {
    // The factors exceed the largest month, day and hour (12, 31 and 23), so two different hours
    // cannot share a key. Rows within the same hour skip the lookup below.
    const int64_t key = ((static_cast<int64_t>(y) * 13 + mo) * 32 + d) * 24 + h;
    if (key != hourKey_) {
        hourKey_ = key;
        const QDateTime hour(QDate(y, mo, d), QTime(h, 0));
        if (hour.isValid()) {
            hourStartMs_ = hour.toMSecsSinceEpoch();
        } else {
            // An hour the clock skipped: take the offset of the hour after it.
            const int64_t utc = utcMs(y, mo, d, h, 0, 0, 0);
            // The fields are first read as if they were UTC, and the offset is asked for one hour
            // later. For a jump from 02:00 to 03:00 that turns +1 h into +2 h, 02:00 gets the
            // offset +2 h and becomes 00:00 UTC.
            hourStartMs_ = utc - QDateTime::fromMSecsSinceEpoch(utc + 3'600'000).offsetFromUtc() * 1000LL;
        }
    }
    // Minutes and smaller parts are added to the start of the hour, so the offset found for that
    // start holds for the whole hour.
    return hourStartMs_ + mi * 60'000LL + s * 1000LL + msec;
}

LogTimeForm LogTimeForm::ofLocale(const QLocale& locale) {
    LogTimeForm form;
    form.name_ = locale == QLocale::c() ? QStringLiteral("C") : locale.name();
    form.locale_ = locale;
    form.dateFormat_ = locale.dateFormat(QLocale::ShortFormat);
    form.timeFormat_ = locale.timeFormat(QLocale::LongFormat);
    auto date = std::make_shared<std::vector<Token>>();
    auto time = std::make_shared<std::vector<Token>>();
    const bool dateKnown = compileFormat(form.dateFormat_, locale, *date);
    const bool timeKnown = compileFormat(form.timeFormat_, locale, *time);
    // Both formats have to compile; if one does not, parse goes straight to Qt's parser and the
    // token lists stay unused.
    form.fastPath_ = dateKnown && timeKnown;
    form.dateTokens_ = std::move(date);
    form.timeTokens_ = std::move(time);
    return form;
}

// The format strings stay empty and no tokens are made, so code that handles a form must test iso_
// before it uses them, as parse, sameAs and example do.
LogTimeForm LogTimeForm::iso8601() {
    LogTimeForm form;
    form.name_ = QStringLiteral("ISO 8601");
    form.iso_ = true;
    form.locale_ = QLocale::c();
    return form;
}

bool LogTimeForm::sameAs(const LogTimeForm& other) const {
    if (iso_ || other.iso_) return iso_ == other.iso_;
    // Equal patterns are not enough, since names, AM/PM texts and digits come from the locale; the
    // example brings such differences to light.
    return dateFormat_ == other.dateFormat_ && timeFormat_ == other.timeFormat_ && example() == other.example();
}

QString LogTimeForm::example() const {
    const QDateTime t = exampleTime();
    if (iso_) return t.toString(Qt::ISODate);
    return locale_.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale_.toString(t.time(), QLocale::LongFormat);
}

// msOut is set only when the result is ok; for the other results it keeps its old value.
LogTimeForm::Match LogTimeForm::parse(std::string_view text, int64_t& msOut) const {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // No form writes more than a few dozen characters: a longer text is none of
    // them, and Qt's parser would only take its time over it.
    if (text.empty() || text.size() > 200) return Match::notThisForm;
    if (iso_) return parseIso(text, msOut);
    if (fastPath_) {
        // Tells a final answer from a failed attempt. A readable date outside the accepted years
        // counts as understood, so Qt's parser is not asked about it again.
        bool understood = false;
        const Match m = parseFast(text, msOut, understood);
        if (understood) return m;
    }
    // Whatever the fast reading does not take, Qt's own parser decides.
    return parseWithQt(text, msOut);
}

LogTimeForm::Match LogTimeForm::parseFast(std::string_view text, int64_t& msOut, bool& understood) const {
    // Each early return below leaves this false, so notThisForm from here is no verdict yet: parse
    // hands the text on to parseWithQt.
    understood = false;
    Fields f;
    std::size_t pos = 0;
    if (!follow(*dateTokens_, text, pos, f)) return Match::notThisForm;
    // The writer leaves the time out at midnight.
    if (pos < text.size()) {
        std::size_t length = 0;
        if (!isSpaceAt(text, pos, length)) return Match::notThisForm;
        while (isSpaceAt(text, pos, length)) pos += length;
        // Both the tokens and the text must be used up, or words after the time would be silently
        // dropped.
        if (!follow(*timeTokens_, text, pos, f) || pos != text.size()) return Match::notThisForm;
        if (hasTwelveHourClock(*timeTokens_)) {
            if (f.ampm < 0 || f.hour < 1 || f.hour > 12) return Match::notThisForm;
            // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
            f.hour = f.hour % 12 + (f.ampm == 1 ? 12 : 0);
        }
    }
    if (!QDate::isValid(f.year, f.month, f.day) || f.hour > 23 || f.minute > 59 || f.second > 59)
        return Match::notThisForm;
    understood = true;
    if (!inRange(f.year)) return Match::outOfRange;
    msOut = localMs(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millis);
    return Match::ok;
}

LogTimeForm::Match LogTimeForm::parseIso(std::string_view text, int64_t& msOut) const {
    // The common shapes at speed: 2026-12-17, 2026-12-17T15:08:50[.250][Z|+01:00|+0100|+01].
    std::size_t pos = 0;
    // pos may have moved when this fails. That does no harm, because the reading is then given up
    // and Qt gets the whole text from its start.
    auto digits = [&](int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i, ++pos) {
            if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
            value = value * 10 + (text[pos] - '0');
        }
        return true;
    };
    // Steps over c only if it is there, so it serves as a test and also, with its result ignored,
    // as an optional skip.
    auto expect = [&](char c) { return pos < text.size() && text[pos] == c ? (++pos, true) : false; };
    Fields f;
    // Every shape begins with the full date; Qt's parser is lenient about what follows it.
    if (!(digits(4, f.year) && expect('-') && digits(2, f.month) && expect('-') && digits(2, f.day)))
        return Match::notThisForm;
    bool shaped = true;
    bool offsetGiven = false;
    int offsetMinutes = 0;
    // A bare date skips this block and stands for local midnight.
    if (shaped && pos < text.size()) {
        shaped = (expect('T') || expect(' ')) && digits(2, f.hour) && expect(':') && digits(2, f.minute);
        // Seconds may be left out: "15:08" is complete, but a second colon must be followed by two
        // digits.
        if (shaped && expect(':')) shaped = digits(2, f.second);
        if (shaped && (expect('.') || expect(','))) {
            int fraction = 0, n = 0;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                // Digits after the third are dropped without rounding, which also keeps a long
                // fraction from overflowing: ".2567" gives 256. A shorter fraction is scaled up
                // afterwards, ".5" to 500.
                if (n < 3) fraction = fraction * 10 + (text[pos] - '0');
                ++n;
                ++pos;
            }
            shaped = n > 0;
            for (int k = n; k < 3; ++k) fraction *= 10;
            f.millis = fraction;
        }
        if (shaped && pos < text.size()) {
            if (expect('Z')) {
                offsetGiven = true;
            } else if (text[pos] == '+' || text[pos] == '-') {
                const int sign = text[pos] == '-' ? -1 : 1;
                ++pos;
                int hh = 0, mm = 0;
                shaped = digits(2, hh);
                if (shaped && pos < text.size()) {
                    // The colon is optional, so "+01:00" and "+0100" read alike; "+01" alone
                    // leaves the minutes at 0.
                    expect(':');
                    shaped = digits(2, mm);
                }
                offsetGiven = true;
                offsetMinutes = sign * (hh * 60 + mm);
            } else {
                shaped = false;
            }
        }
        shaped = shaped && pos == text.size();
    }
    if (shaped && QDate::isValid(f.year, f.month, f.day) && f.hour <= 23 && f.minute <= 59 && f.second <= 59) {
        if (!inRange(f.year)) return Match::outOfRange;
        // An offset says how far the written clock is ahead of UTC, so it is subtracted: 15:08 at
        // +01:30 is 13:38 UTC. Without one, the text is this machine's local time.
        msOut = offsetGiven
                    ? utcMs(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millis) - offsetMinutes * 60'000LL
                    : localMs(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millis);
        return Match::ok;
    }
    // The rarer shapes of the standard.
    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Texts with an unusual tail or a field out of range, such as hour 24, arrive here as well,
    // and Qt's answer settles them.
    const QDateTime dt = QDateTime::fromString(qtext, Qt::ISODateWithMs);
    if (!dt.isValid()) return Match::notThisForm;
    if (!inRange(dt.date().year())) return Match::outOfRange;
    msOut = dt.toMSecsSinceEpoch();
    return Match::ok;
}

LogTimeForm::Match LogTimeForm::parseWithQt(std::string_view text, int64_t& msOut) const {
    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QDateTime dt = locale_.toDateTime(qtext, dateFormat_ + QLatin1Char(' ') + timeFormat_);
    // True while dt comes from the full format, zone included; the instant Qt worked out can then
    // be used directly. The fallbacks below clear it.
    bool zoned = dt.isValid();
    if (!dt.isValid() && timeFormat_.contains(QLatin1Char('t'))) {
        // A zone name Qt cannot read: the time without it, as local time.
        QString plainTime = timeFormat_;
        plainTime.remove(QLatin1Char('t'));
        // The zone is taken to be the last word, so the text is cut at its last blank: "15:08:50
        // CET" leaves "15:08:50".
        const qsizetype cut = qtext.lastIndexOf(QLatin1Char(' '));
        if (cut > 0)
            dt = locale_.toDateTime(qtext.left(cut).trimmed(), dateFormat_ + QLatin1Char(' ') + plainTime.trimmed());
        zoned = false;
    }
    if (!dt.isValid()) {
        // A date on its own means midnight, as in parseFast.
        const QDate d = locale_.toDate(qtext, dateFormat_);
        if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
        zoned = false;
    }
    if (!dt.isValid()) return Match::notThisForm;
    QDate date = dt.date();
    // Qt reads two-digit years as 1900 to 1999; the writer meant 1970 to 2069.
    if (!dateFormat_.contains(QStringLiteral("yyyy")) && date.year() < 1970) date = date.addYears(100);
    if (!inRange(date.year())) return Match::outOfRange;
    const QTime t = dt.time();
    // Once the century has been moved, the instant in dt is a hundred years off, so the result is
    // worked out again from the fields. Readings without a zone take the same way through localMs.
    msOut = zoned && date == dt.date()
                ? dt.toMSecsSinceEpoch()
                : localMs(date.year(), date.month(), date.day(), t.hour(), t.minute(), t.second(), t.msec());
    return Match::ok;
}

// The system's own form comes first and ISO 8601 last. A form that sameAs finds equal to an
// earlier one is left out, so the earlier one keeps its place: where the system writes exactly
// like en_US, the later en_US entry is dropped.
std::vector<LogTimeForm> logTimeForms(const QLocale& systemLocale) {
    std::vector<LogTimeForm> forms;
    auto add = [&forms](LogTimeForm form) {
        for (const LogTimeForm& f : forms)
            if (f.sameAs(form)) return;
        forms.push_back(std::move(form));
    };
    add(LogTimeForm::ofLocale(systemLocale));
    add(LogTimeForm::ofLocale(QLocale::c()));
    for (const char* name : {"en_US", "en_GB", "de_DE", "fr_FR"})
        add(LogTimeForm::ofLocale(QLocale(QString::fromLatin1(name))));
    add(LogTimeForm::iso8601());
    return forms;
}

}  // namespace psu
