#include "util/duration.h"

#include <charconv>
#include <cstdio>

namespace psu {

namespace {

// A run of decimal digits that fits in int32; leading zeros allowed.
bool toInt32(std::string_view digits, int32_t& value) {
    if (digits.empty()) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc{} && end == digits.data() + digits.size();
}

uint32_t unitSeconds(char unit) {
    switch (unit) {
    case 'D':
        return 86400;
    case 'H':
        return 3600;
    case 'M':
        return 60;
    default:
        return 1;  // 'S'
    }
}

}  // namespace

int32_t parseDuration(std::string_view text) {
    // Reduce the text to digits and unit marks "!X*"; every other character goes.
    std::string tokens;
    tokens.reserve(text.size() * 3);
    for (char c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == 'S' || c == 'M' || c == 'H' || c == 'D') {
            tokens += '!';
            tokens += c;
            tokens += '*';
        } else if (c >= '0' && c <= '9') {
            tokens += c;
        }
    }

    int32_t value = 0;
    if (toInt32(tokens, value)) return value;

    // The sum wraps like the int32 it stands for; unsigned arithmetic keeps that defined.
    uint32_t sum = 0;
    std::string_view rest = tokens;
    for (;;) {
        const size_t star = rest.find('*');
        const std::string_view piece = star == std::string_view::npos ? std::string_view{} : rest.substr(0, star + 1);
        const size_t mark = piece.find('!');
        if (mark == std::string_view::npos || !toInt32(piece.substr(0, mark), value)) return invalidDuration;
        sum += static_cast<uint32_t>(value) * unitSeconds(piece[mark + 1]);
        rest.remove_prefix(piece.size());
        if (rest.size() < 3) {
            // A short tail can only be digits: one or two trailing digits are seconds.
            if (toInt32(rest, value)) sum += static_cast<uint32_t>(value);
            return static_cast<int32_t>(sum);
        }
    }
}

std::string formatDurationShort(int32_t seconds) {
    if (seconds <= 0) return "0s";
    const int days = seconds / 86400;
    const int hours = seconds % 86400 / 3600;
    const int minutes = seconds % 3600 / 60;
    const int secs = seconds % 60;
    char buf[32];
    if (days > 0)
        std::snprintf(buf, sizeof buf, "%dd %dh", days, hours);
    else if (hours > 0)
        std::snprintf(buf, sizeof buf, "%dh %dm", hours, minutes);
    else
        std::snprintf(buf, sizeof buf, "%dm %ds", minutes, secs);
    return buf;
}

std::string formatDurationLong(int32_t seconds) {
    if (seconds <= 0) return "0s";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2dd%2dh%2dm%2ds", seconds / 86400, seconds % 86400 / 3600, seconds % 3600 / 60,
                  seconds % 60);
    return buf;
}

}  // namespace psu
