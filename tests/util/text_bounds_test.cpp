// Texts from the device link, bounded before they reach a widget.

#include <gtest/gtest.h>

#include "util/text_bounds.h"

using psu::boundedLabelText;
using psu::boundedLogText;

TEST(TextBounds, LogEntriesAreCutWithTheirFullLengthNoted) {
    EXPECT_EQ(boundedLogText("short answer"), "short answer");
    EXPECT_EQ(boundedLogText(std::string(4096, 'a')), std::string(4096, 'a'));  // at the limit: whole
    const std::string megabyte(1000000, 'x');
    const std::string cut = boundedLogText(megabyte);
    EXPECT_EQ(cut, std::string(4096, 'x') + "... [1000000 bytes in all]");
    EXPECT_EQ(boundedLogText("abcdefgh", 3), "abc... [8 bytes in all]");
    // Never half a UTF-8 character: "é" is two bytes, the cut falls between them.
    EXPECT_EQ(boundedLogText("ab\xC3\xA9z", 3), "ab... [5 bytes in all]");
    // Single-byte texts lose at most three bytes more than they must.
    EXPECT_EQ(boundedLogText("a\x80\x80\x80\x80z", 4), "a... [6 bytes in all]");
}

TEST(TextBounds, LabelsShowOneShortLine) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"as it is", "DELTA,PSU 1,0001,1.0", "DELTA,PSU 1,0001,1.0"},
        {"empty", "", ""},
        {"at the limit", std::string(80, 'i'), std::string(80, 'i')},
        {"over it", std::string(81, 'o'), std::string(80, 'o') + "..."},
        {"sixteen megabytes", "DELTA," + std::string(16 << 20, 'm'), "DELTA," + std::string(74, 'm') + "..."},
        {"second line", "first\r\nsecond", "first..."},
        {"LF alone", "first\nsecond", "first..."},
        {"long first line", std::string(100, 'l') + "\nx", std::string(80, 'l') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(boundedLabelText(c.text), c.shown) << c.name;
}
