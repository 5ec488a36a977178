/*
 * Checks the text layer of the supply link in both directions, without a socket: answers are split
 * into fields and parsed, and set-points and polls are written as command lines. Parsing never
 * fails outright; the caller passes a fallback that stands for an unusable field. Numbers going
 * out share one two-decimal format, so its rounding and sign rules show up in the commands too.
 */
#include <gtest/gtest.h>

#include <utility>

#include "link/scpi_text.h"

TEST(ScpiText, NumbersInAnswers) {
    struct Case {
        const char* text;
        double number;
        int32_t integer;
    };
    // Blanks around a number are accepted, but anything left over makes the whole text unusable.
    // 12.5 is a number yet no integer, and 2147483648 is one above the int32_t maximum, so both
    // give the integer fallback.
    const Case cases[] = {
        {"12.5", 12.5, 268435455},
        {"-0.25", -0.25, 268435455},
        {"1e3", 1000, 268435455},
        {" 8 ", 8, 8},
        {"+7", 7, 7},
        {"-12", -12, -12},
        {"abc", -32000, 268435455},
        {"", -32000, 268435455},
        {"12abc", -32000, 268435455},
        {"inf", -32000, 268435455},
        {"nan", -32000, 268435455},
        {"2147483648", 2147483648.0, 268435455},
        {"0x10", -32000, 268435455},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(psu::parseNumber(c.text, -32000), c.number);
        EXPECT_EQ(psu::parseInteger(c.text, 268435455), c.integer);
    }
}

TEST(ScpiText, PollAnswerFields) {
    using F = std::array<std::string, 4>;
    EXPECT_EQ(psu::splitFields("12.5,0.25,0,8"), (F{"12.5", "0.25", "0", "8"}));
    EXPECT_EQ(psu::splitFields("12.5,0.25"), (F{"12.5", "0.25", "", ""}));  // both conditions then default
    // Fields after the fourth are dropped.
    EXPECT_EQ(psu::splitFields("1,2,3,4,5,6"), (F{"1", "2", "3", "4"}));
    EXPECT_EQ(psu::splitFields(""), (F{"", "", "", ""}));
}

TEST(ScpiText, CommandTexts) {
    EXPECT_EQ(psu::setpointCommand(12.5, 1, true), "sour:volt 12.50;sour:curr 1.00;output 1");
    EXPECT_EQ(psu::setpointCommand(5, 0.1, false), "sour:volt 5.00;sour:curr 0.10;output 0");
    EXPECT_EQ(psu::uoutCommand(0), "UOUT 0");
    // The flag picks the last command of the poll: output switching with the second argument, or
    // UOUT with the third.
    EXPECT_EQ(psu::pollLine(false, 0, 37), "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;UOUT 37");
    EXPECT_EQ(psu::pollLine(true, 1, 37), "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;outp 1");
    EXPECT_EQ(psu::fixed2(0.005), "0.01");
}

// A value that rounds to zero is written without a sign, on the wire and in the log.
TEST(ScpiText, NoNegativeZero) {
    const std::pair<double, const char*> cases[] = {
        {-0.0, "0.00"},  {-0.001, "0.00"},  {-0.0049, "0.00"}, {0.0, "0.00"},
        {0.004, "0.00"}, {-0.006, "-0.01"}, {-5.0, "-5.00"},   {-0.5, "-0.50"},
    };
    // The sign is decided after rounding: -0.0049 becomes 0.00, but -0.006 becomes -0.01 and keeps
    // it.
    for (const auto& [value, text] : cases) EXPECT_EQ(psu::fixed2(value), text) << value;
    EXPECT_EQ(psu::setpointCommand(-0.001, -0.0, false), "sour:volt 0.00;sour:curr 0.00;output 0");
    EXPECT_EQ(psu::setpointCommand(-5, -0.006, true), "sour:volt -5.00;sour:curr -0.01;output 1");
}
