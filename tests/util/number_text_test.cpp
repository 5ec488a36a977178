/*
 * Pins down how numbers become display text and how text becomes numbers: two formatters, a filter
 * for typed characters, two parsers and the conversion of a set-point into an integer bar
 * position. The table-driven tests stream the input into the failure message, so a failing row can
 * be told from the others. The rows settle the edges: thresholds, values that are not finite,
 * malformed text and int overflow.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "util/number_text.h"

namespace psu {
namespace {

// The magnitude chooses the decimals: up to 10 gets four, up to 100 three, up to 1000 two, and
// above that one. So 10 gives "10.0000" but 10.5 gives "10.500".
TEST(FormatReading, DecimalsFollowMagnitude) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0, "0.0000"},
        {5, "5.0000"},
        {3.14159, "3.1416"},
        {-0.5, "-0.5000"},
        {10, "10.0000"},
        {10.5, "10.500"},
        {-12.5, "-12.500"},
        {100, "100.000"},
        {150.25, "150.25"},
        {999.999, "1000.00"},
        {1000, "1000.00"},
        {1234.56, "1234.6"},
        {-1234.56, "-1234.6"},
        {0.25, "0.2500"},
        {3.125, "3.1250"},
        {50, "50.000"},
        {9.99999, "10.0000"},
        // Just past a threshold: the magnitude itself counts, not its rounded text.
        {10.00001, "10.000"},
        {100.0001, "100.00"},
        {1000.001, "1000.0"},
        // Not finite: still six characters, blanks on the left.
        {INFINITY, "   inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatReading(c.x), c.text) << c.x;
}

TEST(FormatFixed, WidthAndDecimals) {
    EXPECT_EQ(formatFixed(5, 6, 2), "  5.00");
    EXPECT_EQ(formatFixed(-0.004, 6, 2), " -0.00");
    EXPECT_EQ(formatFixed(2.3, 0, 2), "2.30");
    EXPECT_EQ(formatFixed(1234.567, 6, 2), "1234.57");
    // The width is a minimum, not a limit: 1e300 has 301 integer digits, which with the point and
    // two decimals make 304 characters.
    EXPECT_EQ(formatFixed(1e300, 6, 2).size(), 304u);
}

TEST(NumericKeyFilter, PassesNumberKeysOnly) {
    for (char c : std::string("0123456789-.Ee\b")) EXPECT_EQ(numericKeyFilter(c), c) << int(c);
    EXPECT_EQ(numericKeyFilter(','), '.');
    for (char c : std::string("xX+ a\r\t\n/:")) EXPECT_EQ(numericKeyFilter(c), 0) << int(c);
    // Where char is signed this value is negative, so the filter must cope with that too.
    EXPECT_EQ(numericKeyFilter(static_cast<char>(0xE9)), 0);
}

TEST(ParseFloat, CLocaleNumbersOnly) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1.5", 1.5},          {"  5.00", 5.0},       {" 20.00 ", 20.0},
        {"-2e3", -2000.0},     {"+1", 1.0},           {".5", 0.5},
        {"5.", 5.0},           {"1E-2", 0.01},        {"0", 0.0},
        {"", std::nullopt},    {"   ", std::nullopt}, {"1,5", std::nullopt},
        {"abc", std::nullopt}, {"1e", std::nullopt},  {"1.5V", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"-", std::nullopt},
        {"+-1", std::nullopt}, {"--1", std::nullopt}, {"0x10", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFloat(c.text), c.value) << '"' << c.text << '"';
}

TEST(ToFloat, ErrorCarriesTheText) {
    EXPECT_EQ(toFloat(" 12.34"), 12.34);
    try {
        toFloat("1,5");
        FAIL() << "no error";
    } catch (const InvalidFloat& e) {
        EXPECT_EQ(e.text(), "1,5");
        EXPECT_STREQ(e.what(), "\"1,5\" is an invalid float");
    }
    EXPECT_THROW(toFloat(""), InvalidFloat);
}

// Values are cut toward zero, so -0.05 gives 0 and not -1, and results outside the range of int
// stop at its ends.
TEST(BarPosition, TenthsTruncatedInExtendedPrecision) {
    const struct {
        double setpoint;
        int position;
    } cases[] = {
        {2.3, 22},  // 10 x 2.3 lies just below 23 in long double, though it rounds to 23 in double
        {5.55, 55}, {6.0, 60},   {6.05, 60}, {12.34, 123},     {60.0, 600},       {0.0, 0},
        {-0.05, 0}, {-5.0, -50}, {0.1, 1},   {1e300, INT_MAX}, {-1e300, INT_MIN}, {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(barPosition(c.setpoint), c.position) << c.setpoint;
}

}  // namespace
}  // namespace psu
