#include "util/option_reader.h"

#include <gtest/gtest.h>

namespace {

using namespace psu;

TEST(OptionReader, CommandLines) {
    const struct {
        QStringList params;
        const char* address;
        const char* port;
        const char* title;
    } cases[] = {
        {{}, "", "", ""},
        {{"/a", "10.0.0.5", "/p", "5025", "/t", "Bench"}, "10.0.0.5", "5025", "Bench"},
        {{"//address=10.0.0.5"}, "10.0.0.5", "", ""},
        {{"/a", "-1"}, "", "", ""},                               // a value beginning with "-" is none
        {{"/a", "/p", "5025"}, "/p", "5025", ""},                 // "/p" is taken as the value of /a
        {{"/A", "10.0.0.5"}, "", "", ""},                         // case-sensitive
        {{"/a", "1.1.1.1", "/a", "2.2.2.2"}, "2.2.2.2", "", ""},  // the last one counts
        {{"/address", "10.0.0.7", "/port", "99"}, "10.0.0.7", "99", ""},
        {{"/a", "1.1.1.1", "/address", "3.3.3.3"}, "1.1.1.1", "", ""},  // the letter is looked for first
        {{"/a", "5", "//a=6"}, "6", "", ""},                            // the long form by letter, found last
        {{"//address"}, "", "", ""},                                    // long form without "="
        {{"//address=a=b"}, "a=b", "", ""},                             // everything after the first "="
        {{"//address="}, "", "", ""},
        {{"/a"}, "", "", ""},    // no next parameter
        {{"/a=5"}, "", "", ""},  // not a form the reader knows
        {{"/", "a", "-a", "x"}, "", "", ""},
        {{"/t", "My Bench", "/p", ""}, "", "", "My Bench"},
        {{"x", "/t", "?", "/a"}, "", "", "?"},
    };
    for (const auto& c : cases) {
        const OptionReader reader(c.params);
        const QString line = c.params.join(' ');
        EXPECT_EQ(reader.value(addressOption), QString(c.address)) << line.toStdString();
        EXPECT_EQ(reader.value(portOption), QString(c.port)) << line.toStdString();
        EXPECT_EQ(reader.value(titleOption), QString(c.title)) << line.toStdString();
    }
}

TEST(OptionReader, FlagsArePresentWhereverTheSearchFindsThem) {
    const struct {
        QStringList params;
        bool connect;
        bool run;
        const char* sequence;
    } cases[] = {
        {{}, false, false, ""},
        {{"/c"}, true, false, ""},       // last parameter: empty value, present
        {{"/c", "/r"}, true, true, ""},  // "/r" is the value of /c and an option itself
        {{"/connect", "/run", "/s", "a.time"}, true, true, "a.time"},
        {{"//connect", "//run=no"}, true, true, ""},   // the long form, with or without "="
        {{"/C", "/R", "/Connect"}, false, false, ""},  // case-sensitive
        {{"/a", "c", "/p", "r"}, false, false, ""},    // values, not options
        {{"/c", "-1"}, true, false, ""},               // a value beginning with "-" is still a flag
        {{"/s", "/r"}, false, true, "/r"},             // the value of /s may itself be an option
        {{"/s", "-x.time", "/c"}, true, false, ""},
        {{"/", "c", "r"}, false, false, ""},  // a lone "/" is no option
        {{"/cr"}, false, false, ""},          // letters do not combine
    };
    for (const auto& c : cases) {
        const OptionReader reader(c.params);
        const std::string line = c.params.join(' ').toStdString();
        EXPECT_EQ(reader.present(connectOption), c.connect) << line;
        EXPECT_EQ(reader.present(runOption), c.run) << line;
        EXPECT_EQ(reader.value(sequenceOption), QString(c.sequence)) << line;
        EXPECT_EQ(reader.present(sequenceOption), !QString(c.sequence).isEmpty() || c.params.contains("/s")) << line;
    }
}

TEST(OptionReader, OtherOptionCharacter) {
    const OptionReader reader({"-a", "1.2.3.4", "--port=7"}, QLatin1Char('-'));
    EXPECT_EQ(reader.value(QLatin1Char('a'), "address"), "1.2.3.4");
    EXPECT_EQ(reader.value(QLatin1Char('p'), "port"), "7");
}

TEST(OptionReader, HelpOnlyWhenTheFirstParameterHoldsAQuestionMark) {
    const struct {
        QStringList params;
        bool help;
    } cases[] = {
        {{"/?"}, true},
        {{"-?"}, true},
        {{"?"}, true},
        {{"what?", "/a", "x"}, true},
        {{}, false},
        {{"/a", "?"}, false},
        {{"/a", "1", "/?"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isHelpRequest(c.params), c.help) << c.params.join(' ').toStdString();
}

TEST(OptionReader, HelpText) {
    EXPECT_EQ(helpText(),
              "Commmand line commands: \n"
              "\n"
              " /t - application \"title\"\n"
              " /a - ip \"address\" of device\n"
              " /p - TCP \"port\" of device\n"
              " /c - \"connect\" at start\n"
              " /s - load \"sequence\" file at start\n"
              " /r - \"run\" the sequence after the first poll");
}

}  // namespace
