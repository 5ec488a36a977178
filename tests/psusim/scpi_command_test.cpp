// Reading the text of a line: commands, headers, numbers, line ends, options.

#include "line_splitter.h"
#include "scpi_command.h"
#include "sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace psusim;

// Between the separators stand six pieces, one of them empty; the empty one yields no command, so
// five remain. Header and parameter part at the blanks, and the header keeps the case it was
// written in.
TEST(ScpiCommand, SplitsALineIntoCommands) {
    auto cmds = splitLine(" meas:volt? ;UOUT 5;; :SOUR:VOLT  12.5 ;system:interface:type all?;*PUD 'a;b'");
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_EQ(cmds[0].header, "meas:volt");
    EXPECT_TRUE(cmds[0].query);
    EXPECT_EQ(cmds[1].header, "UOUT");
    EXPECT_EQ(cmds[1].param, "5");
    EXPECT_FALSE(cmds[1].query);
    EXPECT_EQ(cmds[2].header, "SOUR:VOLT");  // the leading ':' is the root, not a node
    EXPECT_EQ(cmds[2].param, "12.5");
    EXPECT_EQ(cmds[3].header, "system:interface:type");
    // The question mark may follow the parameter instead of the header: "type all?" is still a
    // query, and the mark belongs to neither header nor param.
    EXPECT_EQ(cmds[3].param, "all");
    EXPECT_TRUE(cmds[3].query);
    EXPECT_EQ(cmds[4].param, "'a;b'");  // no split inside quotes
    EXPECT_TRUE(splitLine("").empty());
    EXPECT_TRUE(splitLine(" ; \t;").empty());
}

// The capitals of a pattern node spell its short form and the whole node its long form; a header
// node must be one or the other, in any case. Nodes in brackets may be left out.
TEST(ScpiCommand, MatchesHeadersByShortAndLongForm) {
    struct Case {
        const char* pattern;
        const char* header;
        bool match;
    };
    // For "sour:volt:ampl" the optional LEVel and IMMediate are skipped and AMPLitude takes the
    // last node. "sour:volt:max" fails on the same pattern because "max" is left over with no node
    // to take it. An empty node, as in "outp:" or "outp::stat", is a mismatch and is not skipped.
    const Case cases[] = {
        {"STATus:OPERation:SHUTdown:PROTection:PTRansition", "STATus:OPERation:SHUTdown:PROTection:PTR", true},
        {"STATus:OPERation:SHUTdown:PROTection:CONDition", "stat:oper:shut:prot:cond", true},
        {"STATus:OPERation:SHUTdown:PROTection:CONDition", "status:operation:shutdown:protection:condition", true},
        {"STATus:OPERation:SHUTdown:CONDition", "stat:oper:shut:prot:cond", false},
        {"STATus:OPERation:SHUTdown:CONDition", "stat:oper:shutd:cond", false},  // neither form
        {"STATus:OPERation:[EVENt]", "stat:oper", true},
        {"STATus:OPERation:[EVENt]", "stat:oper:even", true},
        {"STATus:OPERation:[EVENt]", "stat:oper:shut", false},
        {"[SOURce]:VOLTage:[LEVel]:[IMMediate]:[AMPLitude]", "volt", true},
        {"[SOURce]:VOLTage:[LEVel]:[IMMediate]:[AMPLitude]", "sour:volt:ampl", true},
        {"[SOURce]:VOLTage:[LEVel]:[IMMediate]:[AMPLitude]", "sour:volt:max", false},
        {"[SOURce]:VOLTage:MAXimum", "sour:volt:max", true},
        {"OUTPut:[STATe]", "outp", true},
        {"OUTPut:[STATe]", "output", true},
        {"OUTPut:[STATe]", "outpu", false},
        {"OUTPut:[STATe]", "outp:", false},
        {"OUTPut:[STATe]", "outp::stat", false},
        {"*IDN", "*idn", true},
        {"*IDN", "*idnx", false},
        {"UOUTput", "UOUT", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(headerMatches(c.pattern, c.header), c.match) << c.pattern << " vs " << c.header;
}

// A number has to use up the whole text apart from blanks around it, so a trailing unit or a
// second dot gives no value instead of the leading part. A decimal comma is refused, as are the
// words and the hex form that strtod would take.
TEST(ScpiCommand, ReadsNumbersInTheCLocaleOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12.5", 12.5},         {" +3 ", 3.0},         {"-0.25", -0.25},
        {"1e1", 10.0},          {".5", 0.5},           {"12,5", std::nullopt},
        {"", std::nullopt},     {"+-1", std::nullopt}, {"1.2.3", std::nullopt},
        {"inf", std::nullopt},  {"nan", std::nullopt}, {"5V", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseNumber(c.text), c.value) << "'" << c.text << "'";

    // The unit may be missing, and a milli prefix scales the number: 500 mV is 0.5 V. A different
    // unit gives no value, so volts can't slip in as amperes.
    EXPECT_EQ(parseQuantity("500 mV", "V"), 0.5);
    EXPECT_EQ(parseQuantity("2A", "A"), 2.0);
    EXPECT_EQ(parseQuantity("2", "A"), 2.0);
    EXPECT_EQ(parseQuantity("2V", "A"), std::nullopt);
    // The second argument is the upper limit for a whole number: 256 is refused against 255, and
    // 1.5 is refused, not rounded.
    EXPECT_EQ(parseRegister("32767", 65535), 32767ul);
    EXPECT_EQ(parseRegister("1.5", 255), std::nullopt);
    EXPECT_EQ(parseRegister("256", 255), std::nullopt);
    EXPECT_EQ(parseBoolean("on"), true);
    EXPECT_EQ(parseBoolean("OFF"), false);
    EXPECT_EQ(parseBoolean("1"), true);
    EXPECT_EQ(parseBoolean("maybe"), std::nullopt);

    // Four decimals are the default. A small negative value that rounds to zero must lose its sign
    // too, or the answer would read "-0.0000".
    EXPECT_EQ(formatFixed(12.5), "12.5000");
    EXPECT_EQ(formatFixed(-0.00001), "0.0000");
    EXPECT_EQ(formatFixed(0.123456, 3), "0.123");
}

// A CR ends its line at once, without waiting to see whether an LF follows. The splitter therefore
// has to remember that CR across calls to feed, and swallow an LF that opens the next chunk, or
// the split pair would yield an extra empty line.
TEST(LineSplitter, EndsLinesAtCrLfOrBoth) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::size_t pending;
    };
    // "\r\n\r\n\n\r" holds four ends: two pairs, a lone LF and a lone CR. In the last case the
    // four pending bytes are "UOUT", which has no line end yet.
    const std::vector<Case> cases{
        {"crlf", {"a\r\nb\r\n"}, {"a", "b"}, 0},
        {"lf", {"a\nb\n"}, {"a", "b"}, 0},
        {"cr", {"a\rb\r"}, {"a", "b"}, 0},
        {"pair split between reads", {"a\r", "\nb\r", "\n"}, {"a", "b"}, 0},
        {"empty lines count", {"\r\n\r\n\n\r"}, {"", "", "", ""}, 0},
        {"lf cr is two ends", {"a\n\rb\n"}, {"a", "", "b"}, 0},
        {"unfinished line waits", {"meas:v", "olt?\r\nUOUT"}, {"meas:volt?"}, 4},
    };
    for (const Case& c : cases) {
        // Each case needs its own splitter, because a remembered CR or an unfinished line would
        // carry over into the next one.
        LineSplitter splitter;
        std::vector<std::string> got;
        for (const auto& chunk : c.chunks)
            for (auto& line : splitter.feed(chunk)) got.push_back(line);
        EXPECT_EQ(got, c.lines) << c.name;
        EXPECT_EQ(splitter.pendingSize(), c.pending) << c.name;
    }
}

// Builds the argument array that main would get: the program name first, a null pointer last, and
// a count that leaves the null out.
ParsedOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "psusim");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so they are taken after the insert, which moves
    // the strings. From here on args must not change until parseOptions has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parseOptions(static_cast<int>(args.size()), argv.data());
}

TEST(SimOptions, ReadsTheCommandLine) {
    auto p = parse({"--listen",
                    "[::1]:0",
                    "--line-end",
                    "cr",
                    "--delay",
                    "250",
                    "--reset-after",
                    "3",
                    "--vmax",
                    "30",
                    "--imax",
                    "1.5",
                    "--load",
                    "4.7",
                    "--idn",
                    "ACME",
                    "--garbage",
                    "--long-answer",
                    "1048576",
                    "--trip-after-ms",
                    "100",
                    "--max-connections",
                    "2",
                    "--record",
                    "-"});
    ASSERT_EQ(p.error, "");
    const SimOptions& o = p.options;
    // The brackets keep the colons of an IPv6 address apart from the one before the port; they are
    // not part of the stored address.
    EXPECT_EQ(o.address, "::1");
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.lineEnd, "\r");
    EXPECT_EQ(o.delay.count(), 250);
    EXPECT_EQ(o.resetAfter, 3u);
    EXPECT_EQ(o.model.voltMax, 30.0);
    EXPECT_EQ(o.model.currMax, 1.5);
    EXPECT_EQ(o.model.loadOhms, 4.7);
    EXPECT_EQ(o.model.identity, "ACME");
    EXPECT_TRUE(o.model.garbage);
    EXPECT_EQ(o.model.longAnswer, 1048576u);
    EXPECT_EQ(o.tripAfterMs, 100);
    EXPECT_EQ(o.maxConnections, 2u);
    // A lone "-" is taken as the value of --record and not as another option.
    EXPECT_EQ(o.recordPath, "-");
    EXPECT_FALSE(o.udp.has_value());

    // A later option wins; defaults stay where nothing was said.
    auto q = parse({"--listen", "127.0.0.1:9000", "--port", "9001"});
    ASSERT_EQ(q.error, "");
    EXPECT_EQ(q.options.address, "127.0.0.1");
    EXPECT_EQ(q.options.port, 9001);
    EXPECT_EQ(q.options.lineEnd, "\r\n");
    // -1 is what a timed option holds when it was not given.
    EXPECT_EQ(q.options.tripAfterMs, -1);

    auto f = parse({"--stall-after-ms", "3000", "--stall-ms", "6000", "--reset-every-ms", "20000"});
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.options.stallAfterMs, 3000);
    EXPECT_EQ(f.options.stallMs, 6000);
    EXPECT_EQ(f.options.resetEveryMs, 20000);
    EXPECT_EQ(q.options.stallAfterMs, -1);
    EXPECT_EQ(q.options.resetEveryMs, -1);
    EXPECT_NE(parse({"--stall-ms", "6000"}).error, "");  // a stall needs its start
    // A period of zero is refused with an error, and so is a word where a number belongs.
    EXPECT_NE(parse({"--reset-every-ms", "0"}).error, "");
    EXPECT_NE(parse({"--stall-after-ms", "soon"}).error, "");

    auto u = parse({"--udp-send", "localhost:8462", "--payload", "01 02:ab", "--count", "0", "--interval", "5"});
    ASSERT_EQ(u.error, "");
    ASSERT_TRUE(u.options.udp.has_value());
    EXPECT_EQ(u.options.udp->host, "localhost");
    EXPECT_EQ(u.options.udp->port, 8462);
    // Payload bytes are hex pairs that a blank or a colon may separate, in either case of letter.
    EXPECT_EQ(u.options.udp->payload, (std::vector<uint8_t>{0x01, 0x02, 0xAB}));
    EXPECT_EQ(u.options.udp->count, 0u);
    EXPECT_EQ(u.options.udp->interval.count(), 5);
}

// Another supply at the address from a given connection on: the swaps in the
// order given, the number before the first "=", the rest the identity as it is.
TEST(SimOptions, ReadsIdentitySwapsByConnection) {
    auto p = parse({"--idn-from-connection", "2=DELTA OTHER,PS 30-5,OTHER999,2.0", "--idn-from-connection",
                    "4=X=Y, with blanks ", "--idn-from-connection", "2=LATER"});
    ASSERT_EQ(p.error, "");
    const auto& swaps = p.options.identitySwaps;
    // Both entries for connection 2 are kept here; which of them counts is decided at the lookup.
    ASSERT_EQ(swaps.size(), 3u);
    EXPECT_EQ(swaps[0].from, 2u);
    EXPECT_EQ(swaps[0].identity, "DELTA OTHER,PS 30-5,OTHER999,2.0");
    EXPECT_EQ(swaps[1].from, 4u);
    EXPECT_EQ(swaps[1].identity, "X=Y, with blanks ");
    EXPECT_TRUE(parse({}).options.identitySwaps.empty());

    // A swap is reported at the very connection it names, so 3 and 5 give nothing although earlier
    // swaps exist. Of the two entries for connection 2 the later one wins.
    struct Case {
        unsigned long connection;
        std::optional<std::string> swappedTo;
    } cases[] = {{1, std::nullopt}, {2, "LATER"}, {3, std::nullopt}, {4, "X=Y, with blanks "}, {5, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        EXPECT_EQ(psusim::swapAtConnection(swaps, c.connection), c.swappedTo);
    }

    // Connections count from 1, so 0 is refused, as are a negative, missing or non-numeric number
    // and a text without "=".
    for (const char* wrong : {"0=TEXT", "TEXT", "x=TEXT", "=TEXT", "-1=TEXT"}) {
        SCOPED_TRACE(wrong);
        EXPECT_NE(parse({"--idn-from-connection", wrong}).error, "");
    }
}

}  // namespace
