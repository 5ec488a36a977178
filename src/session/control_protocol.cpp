/*
 * Turns one received line into a ParsedLine and renders error lines and log text, without state or
 * I/O. parseLine is the way in: it rejects unprintable bytes first, splits the line into commands
 * and lets the first header decide the path. A program header sends the whole text to programLine,
 * which matches the name and checks the parameter; any other line is only classified, so that
 * reads can be told from changes. Refusals travel back as ordinary results that carry a
 * ControlError, which errorLine turns into text.
 */
#include "session/control_protocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace psu::control {

namespace {

constexpr std::string_view prefix = "ZARN:";

// The lambda takes unsigned char because std::toupper is undefined for negative char values. Names
// compared with the result have to be written in upper case.
std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The commands of a line, split at the ';' outside quoted strings.
std::vector<std::string_view> splitCommands(std::string_view line) {
    // The views point into line and live only as long as its buffer. A doubled quote inside a
    // string closes and reopens it, so a ';' after it stays protected; an unclosed quote makes the
    // rest one command. Empty pieces are dropped: "VOLT 5;;CURR 1;" gives two commands.
    std::vector<std::string_view> parts;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            parts.push_back(trim(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(trim(line.substr(start)));
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](std::string_view p) { return p.empty(); }), parts.end());
    return parts;
}

// A leading ':' is dropped, so ":zarn:state?" is recognised as a program header just like
// "ZARN:STATE?" and is not taken for a supply line.
std::string_view headerOf(std::string_view command) {
    const std::size_t end = command.find_first_of(" \t");
    std::string_view header = command.substr(0, end);
    if (!header.empty() && header.front() == ':') header.remove_prefix(1);
    return header;
}

bool isProgramHeader(std::string_view header) { return upper(header.substr(0, prefix.size())) == prefix; }

// Queries that a supply carries out as actions (a self-test, a calibration): changes.
bool isActionQuery(const std::string& header) { return header == "*TST?" || header == "*CAL?"; }

ParsedLine refused(ControlError error) {
    ParsedLine p;
    p.kind = ParsedLine::Kind::refused;
    p.error = error;
    return p;
}

ParsedLine program(ProgramCommand command) {
    ParsedLine p;
    p.kind = ParsedLine::Kind::program;
    p.program = std::move(command);
    return p;
}

// A set-point in volts or amperes, as the supply would take it: C notation.
ParsedLine setpoint(ProgramCommand::Name name, std::string_view text) {
    if (text.empty()) return refused(ControlError::missingParameter);
    double value = 0;
    // from_chars ignores the locale and skips no leading blanks. The end check refuses trailing
    // text: "12.5" passes, "12.5V" is a data type error.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return refused(ControlError::dataType);
    // from_chars also reads "inf" and "nan". isfinite has to catch the NaN, because both
    // comparisons after it are false for one and would let it through.
    if (!std::isfinite(value) || value < 0 || value > 1e6) return refused(ControlError::outOfRange);
    ProgramCommand c;
    c.name = name;
    c.value = value;
    return program(c);
}

ParsedLine programLine(std::string_view line) {
    const std::string_view header = headerOf(line);
    // Without a blank in the line find_first_of gives npos, which min turns into the line's
    // length; substr then returns an empty view instead of throwing.
    std::string_view param = trim(line.substr(std::min(line.size(), line.find_first_of(" \t"))));
    const std::string name = upper(header.substr(prefix.size()));
    using N = ProgramCommand::Name;
    // A stray parameter is refused rather than ignored, so "ZARN:STOP 5" stops nothing.
    const auto plain = [&](N n) {
        if (!param.empty()) return refused(ControlError::syntax);
        ProgramCommand c;
        c.name = n;
        return program(c);
    };
    if (name == "STATE?") return plain(N::state);
    if (name == "START") return plain(N::start);
    if (name == "STOP") return plain(N::stop);
    if (name == "RESTART") return plain(N::restart);
    if (name == "LOGROW") return plain(N::logRow);
    if (name == "VOLT") return setpoint(N::voltage, param);
    if (name == "CURR") return setpoint(N::current, param);
    if (name == "OUTP") {
        // Folded to upper case, so "on" and "On" count as ON. Other numbers than 0 and 1 are not
        // read as a switch position: "2" is an illegal value.
        const std::string value = upper(param);
        if (value.empty()) return refused(ControlError::missingParameter);
        ProgramCommand c;
        c.name = N::output;
        if (value == "ON" || value == "1")
            c.on = true;
        else if (value == "OFF" || value == "0")
            c.on = false;
        else
            return refused(ControlError::illegalValue);
        return program(c);
    }
    if (name == "LOAD") {
        // The rest of the line, quoted as an SCPI string or not.
        if (param.size() >= 2 && (param.front() == '"' || param.front() == '\'') && param.back() == param.front())
            param = param.substr(1, param.size() - 2);
        // Tested after the quotes are stripped, so that a parameter of just "" counts as missing
        // too.
        if (param.empty()) return refused(ControlError::missingParameter);
        ProgramCommand c;
        c.name = N::load;
        // Taken from the line itself, not from an upper-cased copy, because file names can depend
        // on case. It is copied into a string since the view ends with the caller's buffer.
        c.path = std::string(param);
        return program(c);
    }
    return refused(ControlError::undefinedHeader);
}

}  // namespace

// With executionError and the detail: no "x", the result is -200,"Execution error;no 'x'".
std::string errorLine(ControlError error, std::string_view detail) {
    const auto [code, text] = [error]() -> std::pair<int, const char*> {
        switch (error) {
        case ControlError::invalidCharacter:
            return {-101, "Invalid character"};
        case ControlError::syntax:
            return {-102, "Syntax error"};
        case ControlError::dataType:
            return {-104, "Data type error"};
        case ControlError::missingParameter:
            return {-109, "Missing parameter"};
        case ControlError::undefinedHeader:
            return {-113, "Undefined header"};
        case ControlError::executionError:
            return {-200, "Execution error"};
        case ControlError::commandProtected:
            return {-203, "Command protected"};
        case ControlError::outOfRange:
            return {-222, "Data out of range"};
        case ControlError::illegalValue:
            return {-224, "Illegal parameter value"};
        case ControlError::notConnected:
            return {-240, "Hardware error;supply not connected"};
        case ControlError::linkLost:
            return {-240, "Hardware error;connection to the supply lost"};
        case ControlError::fileNotFound:
            return {-256, "File name not found"};
        case ControlError::tooManyClients:
            return {-310, "System error;too many clients"};
        case ControlError::queueOverflow:
            return {-350, "Queue overflow"};
        case ControlError::inputOverrun:
            return {-363, "Input buffer overrun"};
        case ControlError::timedOut:
            return {-365, "Time out error"};
        }
        // Reached only by a value outside the enumeration; each enumerator returns above.
        return {-100, "Command error"};
    }();
    std::string line = std::to_string(code) + ",\"" + text;
    if (!detail.empty()) {
        line += ';';
        // Inside the quotes: no quote ends it early, no byte breaks the line.
        for (const char c : detail.substr(0, 200)) {
            const auto u = static_cast<unsigned char>(c);
            line += c == '"' ? '\'' : (u < 0x20 || u > 0x7E) ? '?' : c;
        }
    }
    return line + '"';
}

bool isPrintableText(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) {
        // CR and LF lie below 0x20 and fail here, so one received line cannot carry a second one
        // to the supply.
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u <= 0x7E);
    });
}

std::string shownLine(std::string_view line, std::size_t limit) {
    std::string out;
    for (const char c : line) {
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u <= 0x7E) {
            out += c;
        } else {
            // Four characters and the terminating NUL fit. A TAB also takes this branch and shows
            // as \x09, although isPrintableText accepts it.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

ParsedLine parseLine(std::string_view line) {
    if (!isPrintableText(line)) return refused(ControlError::invalidCharacter);
    const std::string_view text = trim(line);
    const std::vector<std::string_view> commands = splitCommands(text);
    // Blank lines and lines such as ";;" end here with the default kind, empty.
    if (commands.empty()) return {};
    if (isProgramHeader(headerOf(text))) {
        // The program's commands stand alone on their line; a path may hold a ';'.
        const ProgramCommand::Name load = ProgramCommand::Name::load;
        // programLine gets the whole text, not the split pieces. "ZARN:LOAD a;b" therefore loads
        // the path "a;b" although the split counted two commands; for the other names a second
        // command makes the line a syntax error.
        ParsedLine p = programLine(text);
        if (commands.size() > 1 && !(p.kind == ParsedLine::Kind::program && p.program.name == load))
            return refused(ControlError::syntax);
        return p;
    }
    // The line is judged as a whole, and one command that is no plain query makes it a write.
    // "*IDN?;VOLT?" is a query, "VOLT 5" a write without an answer, and "*IDN?;VOLT 5" a write
    // with answered set.
    ParsedLine p;
    bool allQueries = true;
    for (const std::string_view command : commands) {
        const std::string header = upper(headerOf(command));
        // The program's commands never go to the supply, wherever they stand.
        if (isProgramHeader(header)) return refused(ControlError::undefinedHeader);
        // The header is empty for a command that is just ":", and back() on an empty string is
        // undefined.
        const bool query = !header.empty() && header.back() == '?';
        p.answered = p.answered || query;
        // "*TST?" sets answered like other queries, yet clears allQueries, so it counts as a
        // write.
        allQueries = allQueries && query && !isActionQuery(header);
    }
    p.kind = allQueries ? ParsedLine::Kind::query : ParsedLine::Kind::write;
    return p;
}

}  // namespace psu::control
