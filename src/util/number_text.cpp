#include "util/number_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

namespace psu {

// Through to_chars, not printf: Qt switches the C library to the user's locale,
// and the program writes numbers with "." whatever that locale says.
std::string formatFixed(double value, int width, int decimals) {
    char buf[400];  // enough for any double in fixed notation with a few decimals
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) return {};
    std::string out(buf, end);
    if (static_cast<int>(out.size()) < width) out.insert(0, static_cast<size_t>(width) - out.size(), ' ');
    return out;
}

std::string formatReading(double x) {
    const double magnitude = std::fabs(x);
    int decimals = 4;
    if (magnitude > 1000)
        decimals = 1;
    else if (magnitude > 100)
        decimals = 2;
    else if (magnitude > 10)
        decimals = 3;
    return formatFixed(x, 6, decimals);
}

char numericKeyFilter(char key) {
    if (key == 8 || key == '-' || key == '.' || key == 'E' || key == 'e' || (key >= '0' && key <= '9')) return key;
    if (key == ',') return '.';
    return 0;
}

std::optional<double> parseFloat(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);

    // One optional sign. from_chars takes no "+" and would take "inf" and "nan";
    // neither is a number a user types into a set-point.
    std::string_view body = text;
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    const std::string_view magnitude = !text.empty() && text.front() == '-' ? body.substr(1) : body;
    if (magnitude.empty() || !(magnitude.front() == '.' || (magnitude.front() >= '0' && magnitude.front() <= '9')))
        return std::nullopt;

    double value = 0.0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec != std::errc{} || end != body.data() + body.size()) return std::nullopt;
    return value;
}

InvalidFloat::InvalidFloat(std::string text)
    : std::runtime_error("\"" + text + "\" is an invalid float"), text_(std::move(text)) {}

double toFloat(std::string_view text) {
    if (const auto value = parseFloat(text)) return *value;
    throw InvalidFloat(std::string(text));
}

int barPosition(double setpoint) {
    if (std::isnan(setpoint)) return 0;
    const long double position = std::trunc(static_cast<long double>(setpoint) * 10.0L);
    if (position >= static_cast<long double>(INT_MAX)) return INT_MAX;
    if (position <= static_cast<long double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(position);
}

}  // namespace psu
