/*
 * Turns received text into commands and values. splitLine cuts a line at semicolons outside quotes
 * and passes each piece to parseCommand, which separates header, parameter and query mark;
 * headerMatches compares a header with a pattern node by node. The readers for quantities,
 * registers and booleans build on parseNumber and report bad input as an empty optional. Numbers
 * go through from_chars and to_chars, which ignore the locale, and no function keeps state between
 * calls.
 */
#include "scpi_command.h"

#include <charconv>
#include <cmath>
#include <cctype>

namespace psusim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// toupper is undefined for negative values other than EOF, hence the cast to unsigned char first.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::optional<ScpiCommand> parseCommand(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    std::string_view header = text.substr(0, end);
    std::string_view param = trim(text.substr(end));
    ScpiCommand cmd;
    if (!header.empty() && header.back() == '?') {
        cmd.query = true;
        header.remove_suffix(1);
    } else if (!param.empty() && param.back() == '?') {
        // "system:interface:type all?": the mark may follow the parameter.
        cmd.query = true;
        param = trim(param.substr(0, param.size() - 1));
    }
    // Only one leading colon goes: "::a" leaves ":a", which headerMatches refuses for its empty
    // first node.
    if (!header.empty() && header.front() == ':') header.remove_prefix(1);
    cmd.header = std::string(header);
    cmd.param = std::string(param);
    return cmd;
}

struct PatternNode {
    std::string shortForm;
    std::string longForm;
    bool optional = false;
};

// "STATus" gives the short form "STAT" and the long form "STATUS"; digits go into both. With both
// forms in upper case, matchFrom can compare them directly with an upper-cased header.
std::vector<PatternNode> patternNodes(std::string_view pattern) {
    std::vector<PatternNode> nodes;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t colon = pattern.find(':', start);
        if (colon == std::string_view::npos) colon = pattern.size();
        std::string_view node = pattern.substr(start, colon - start);
        PatternNode n;
        if (node.size() >= 2 && node.front() == '[' && node.back() == ']') {
            n.optional = true;
            node = node.substr(1, node.size() - 2);
        }
        for (char c : node) {
            if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))
                n.shortForm += c;
            n.longForm += upper(c);
        }
        nodes.push_back(std::move(n));
        start = colon + 1;
    }
    return nodes;
}

// Tries to pair the current nodes first and skips an optional pattern node only when that fails.
// With "[SOURce]:VOLTage" and the header VOLT, the first node is skipped, the second matches, and
// both lists end together.
bool matchFrom(const std::vector<PatternNode>& pattern, std::size_t p, const std::vector<std::string>& header,
               std::size_t h) {
    if (p == pattern.size()) return h == header.size();
    const PatternNode& node = pattern[p];
    if (h < header.size() && (header[h] == node.shortForm || header[h] == node.longForm) &&
        matchFrom(pattern, p + 1, header, h + 1))
        return true;
    return node.optional && matchFrom(pattern, p + 1, header, h);
}

}  // namespace

std::vector<ScpiCommand> splitLine(std::string_view line) {
    std::vector<ScpiCommand> commands;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        // The end of the line acts as a last ';', even inside an unclosed quote, so the final
        // piece is not lost.
        const bool atEnd = i == line.size();
        const char c = atEnd ? ';' : line[i];
        if (quote) {
            if (c == quote && !atEnd) quote = 0;
            if (!atEnd) continue;
        } else if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c != ';') continue;
        if (auto cmd = parseCommand(line.substr(start, i - start))) commands.push_back(std::move(*cmd));
        start = i + 1;
    }
    return commands;
}

bool headerMatches(std::string_view pattern, std::string_view header) {
    if (!pattern.empty() && pattern.front() == '*') return equalsNoCase(pattern, header);
    std::vector<std::string> nodes;
    std::size_t start = 0;
    // A trailing ':' leaves start equal to the size, and the extra round refuses the empty node.
    // An empty header is refused the same way.
    while (start <= header.size()) {
        std::size_t colon = header.find(':', start);
        if (colon == std::string_view::npos) colon = header.size();
        if (colon == start) return false;  // "a::b" or a trailing ':'
        nodes.push_back(upperCase(header.substr(start, colon - start)));
        start = colon + 1;
    }
    return matchFrom(patternNodes(pattern), 0, nodes, 0);
}

std::optional<double> parseNumber(std::string_view text) {
    text = trim(text);
    // from_chars takes a '-' but no '+'.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this check "+-5" would be read as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "5x" shows only in ptr; it also
    // accepts "inf" and "nan", which isfinite refuses.
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> parseQuantity(std::string_view text, std::string_view unit) {
    std::string u = upperCase(trim(text));
    const std::string unitUpper = upperCase(unit);
    double scale = 1.0;
    if (!unitUpper.empty() && u.size() > unitUpper.size() && u.ends_with(unitUpper)) {
        u.resize(u.size() - unitUpper.size());
        while (!u.empty() && isBlank(u.back())) u.pop_back();
        // For unit "V", "500 mV" is "500 M" by now; dropping the M sets the scale to 0.001 and the
        // result is 0.5.
        if (!u.empty() && u.back() == 'M') {
            scale = 1e-3;
            u.pop_back();
        }
    }
    auto value = parseNumber(u);
    if (!value) return std::nullopt;
    return *value * scale;
}

std::optional<unsigned long> parseRegister(std::string_view text, unsigned long max) {
    auto value = parseNumber(text);
    // The range is checked before the cast, because converting a double that does not fit the
    // integer type is undefined.
    if (!value || *value < 0 || *value > static_cast<double>(max) || std::floor(*value) != *value) return std::nullopt;
    return static_cast<unsigned long>(*value);
}

std::optional<bool> parseBoolean(std::string_view text) {
    if (equalsNoCase(trim(text), "ON")) return true;
    if (equalsNoCase(trim(text), "OFF")) return false;
    auto value = parseNumber(text);
    if (!value) return std::nullopt;
    // Other numbers are rounded first: 0.4 is false, 0.5 is true.
    return std::lround(*value) != 0;
}

std::string formatFixed(double value, int decimals) {
    // Keep "-0.0000" out of answers: a value that rounds to zero is zero.
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    return std::string(buf, ptr);
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

}  // namespace psusim
