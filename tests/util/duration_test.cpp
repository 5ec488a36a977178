#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/duration.h"

namespace psu {
namespace {

struct ParseCase {
    const char* text;
    int32_t seconds;
};

TEST(ParseDuration, TextToSeconds) {
    const ParseCase cases[] = {
        // Typical entries.
        {"5m 30s", 330},
        {"2h25m", 8700},
        {"ON 20m", 1200},
        {"ON 10m30s", 630},
        {"24h", 86400},
        {"1d", 86400},
        {"3m4s", 184},
        {"1.5h", 54000},
        {"-5m", 300},
        {"10 min", 600},
        {"1 day", 86400},
        {"ON 2h25m", 8700},
        {"5M", 300},
        {"1H 2M 3S", 3723},
        // Units in any order, repeated.
        {"30s5m", 330},
        {"1m1m", 120},
        // Bare numbers are seconds.
        {"90", 90},
        {"0", 0},
        {"0005", 5},
        {"abc12", 12},
        {"2147483647", 2147483647},
        // Trailing digits after the last unit: one or two are seconds, three spoil the text.
        {"1h30", 3630},
        {"1m 99", 159},
        {"1m05", 65},
        {"1m005", -3},
        {"1h120", -3},
        // No number before a unit letter.
        {"disabled", -3},
        {"off", -3},
        {"m", -3},
        {"", -3},
        {"   ", -3},
        {"hours", -3},
        {"5mm", -3},
        {"2 hours", -3},
        {"3 days", -3},
        {"45 mins", -3},
        {"Blink", -3},
        // Numbers beyond int32: not a bare number, and not a unit count either.
        {"2147483648", -3},
        {"99999999999s", -3},
        // A sum beyond int32 wraps as an int32 would: 99999 d = 8639913600 s.
        {"99999d", static_cast<int32_t>(8639913600LL - 2 * 4294967296LL)},
        {"2147483647s1s", static_cast<int32_t>(INT32_MIN)},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDuration(c.text), c.seconds) << '"' << c.text << '"';
}

struct FormatCase {
    int32_t seconds;
    const char* shortForm;
    const char* longForm;
};

TEST(FormatDuration, ShortAndLongForms) {
    const FormatCase cases[] = {
        {0, "0s", "0s"},
        {-3, "0s", "0s"},
        {INT32_MIN, "0s", "0s"},
        {1, "0m 1s", " 0d 0h 0m 1s"},
        {50, "0m 50s", " 0d 0h 0m50s"},
        {330, "5m 30s", " 0d 0h 5m30s"},
        {1200, "20m 0s", " 0d 0h20m 0s"},
        {3599, "59m 59s", " 0d 0h59m59s"},
        {3600, "1h 0m", " 0d 1h 0m 0s"},
        {5430, "1h 30m", " 0d 1h30m30s"},
        {8700, "2h 25m", " 0d 2h25m 0s"},
        {86400, "1d 0h", " 1d 0h 0m 0s"},
        {8640000, "100d 0h", "100d 0h 0m 0s"},
        {INT32_MAX, "24855d 3h", "24855d 3h14m 7s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDurationShort(c.seconds), c.shortForm) << c.seconds;
        EXPECT_EQ(formatDurationLong(c.seconds), c.longForm) << c.seconds;
    }
}

TEST(FormatDuration, ParsesBack) {
    // The long form always, the short form below one hour exactly; above, the
    // short form keeps only what it shows.
    for (int32_t s : {1, 59, 60, 61, 330, 3599, 3600, 3661, 86399, 86400, 90061, 8640000, INT32_MAX}) {
        EXPECT_EQ(parseDuration(formatDurationLong(s)), s) << s;
        if (s < 3600) {
            EXPECT_EQ(parseDuration(formatDurationShort(s)), s) << s;
        }
    }
    EXPECT_EQ(parseDuration(formatDurationShort(5430)), 5400);
    EXPECT_EQ(parseDuration(formatDurationShort(90061)), 90000);
    EXPECT_EQ(parseDuration(formatDurationShort(0)), 0);
}

}  // namespace
}  // namespace psu
