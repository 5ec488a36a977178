/*
 * Converts between values and the command and answer texts of the supply. The parsers accept a
 * field only as a whole and otherwise return the caller's fallback, so a damaged answer never
 * yields half a number. The builders send voltages and currents through fixed2, which fixes the
 * decimals and the sign of zero.
 */
#include "link/scpi_text.h"

#include "util/number_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace psu {

namespace {

// Line ends are not blanks here: a field with a trailing "\r" fails the whole-text test in both
// parsers. The result points into the caller's text.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string fixed2(double value) {
    std::string text = formatFixed(value, 0, 2);
    // What rounds to nothing has no sign: -0.001 A (a curve step's missing key)
    // and a negative zero go out, and into the log, as 0.00.
    if (text == "-0.00") text.erase(0, 1);
    return text;
}

double parseNumber(std::string_view text, double fallback) {
    auto s = trimBlanks(text);
    // std::from_chars does not accept a leading plus, so it is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Only digits may start the mantissa: "inf", "nan" and hex are not numbers here.
    std::size_t i = (!s.empty() && s.front() == '-') ? 1 : 0;
    if (i >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) return fallback;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // The end test rejects trailing text: "12.5V" gives the fallback, not 12.5.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return fallback;
    return value;
}

int32_t parseInteger(std::string_view text, int32_t fallback) {
    auto s = trimBlanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    // A number beyond 32 bits, such as 2147483648, sets ec and gives the fallback.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return fallback;
    return value;
}

std::array<std::string, 4> splitFields(std::string_view answer) {
    std::array<std::string, 4> fields;
    std::size_t start = 0;
    for (auto& field : fields) {
        // After the last field start is one past the end, where substr would throw. "1,2" leaves
        // at start 4 with two fields empty; a fifth field is dropped.
        if (start > answer.size()) break;
        auto comma = answer.find(',', start);
        if (comma == std::string_view::npos) comma = answer.size();
        field.assign(answer.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

std::string pollLine(bool pulsing, int phase, uint8_t userOutputs) {
    // The last command is appended directly, so pollQueries has to bring its own separator.
    std::string line(scpi::pollQueries);
    if (pulsing)
        line += phase == 1 ? "outp 1" : "outp 0";
    else
        line += "UOUT " + std::to_string(userOutputs);
    return line;
}

std::string setpointCommand(double voltageSetpoint, double currentSetpoint, bool outputOn) {
    return "sour:volt " + fixed2(voltageSetpoint) + ";sour:curr " + fixed2(currentSetpoint) + ";output " +
           (outputOn ? "1" : "0");
}

std::string uoutCommand(int32_t outputMask) { return "UOUT " + std::to_string(outputMask); }

}  // namespace psu
