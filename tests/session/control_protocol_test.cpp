// The line grammar and the error lines, as pure functions.

#include <gtest/gtest.h>

#include "session/control_protocol.h"
#include "session/control_state.h"

namespace {

using psu::control::ControlError;
using psu::control::ParsedLine;
using psu::control::parseLine;
using psu::control::ProgramCommand;
using K = ParsedLine::Kind;
using N = ProgramCommand::Name;

TEST(ControlProtocol, SupplyLinesAreQueriesOnlyWhenEveryCommandAsks) {
    // kind decides whether a line needs write permission, while answered tells whether a reply is
    // to be expected. The two are independent: "sour:volt 5;meas:volt?" is a write that still gets
    // an answer.
    struct Case {
        const char* line;
        K kind;
        bool answered;
    };
    // Empty commands between semicolons are ignored, so a trailing ';' leaves a query a query and
    // " ; ;" is an empty line. Inside quotes neither ';' nor '?' counts, which is why "syst:text"
    // with a quoted query stays an unanswered write.
    const Case cases[] = {
        {"meas:volt?", K::query, true},
        {"  MEAS:VOLT?  ", K::query, true},
        {":meas:volt?;:meas:curr?", K::query, true},
        {"meas:volt?;", K::query, true},
        {"MEAS:VOLT? (@1)", K::query, true},
        {"sour:volt 5", K::write, false},
        {"sour:volt 5;meas:volt?", K::write, true},
        {"meas:volt?;outp 1", K::write, true},
        {"*TST?", K::write, true},  // acts, whatever its form
        {"*cal?", K::write, true},
        {"syst:text? \"a;b c\"", K::query, true},
        {"syst:text \"x;meas:volt?\"", K::write, false},
        {"syst:text? \"x;outp 1", K::query, true},  // an open string runs to the end of the line
        {"", K::empty, false},
        {"   ", K::empty, false},
        {" ; ;", K::empty, false},
    };
    for (const Case& c : cases) {
        const ParsedLine p = parseLine(c.line);
        EXPECT_EQ(p.kind, c.kind) << c.line;
        EXPECT_EQ(p.answered, c.answered) << c.line;
    }
}

TEST(ControlProtocol, TheProgramsCommands) {
    struct Case {
        const char* line;
        K kind;
        N name;
        ControlError error;
    };
    // A program command has to stand alone: a second command after it is a syntax error, and after
    // a supply command its header is unknown. A path is the exception, where ';' is an ordinary
    // character. For numbers, "five" and "5,5" fail as text, while "nan" and -1 are read as
    // numbers and then fail the range. A byte above 0x7F is refused even inside a path.
    const Case cases[] = {
        {"ZARN:STATE?", K::program, N::state, {}},
        {"zarn:state?", K::program, N::state, {}},
        {":ZARN:START", K::program, N::start, {}},
        {"ZARN:STOP", K::program, N::stop, {}},
        {"ZARN:RESTART", K::program, N::restart, {}},
        {"ZARN:LOGROW", K::program, N::logRow, {}},
        {"ZARN:VOLT 12.5", K::program, N::voltage, {}},
        {"ZARN:CURR 1e-1", K::program, N::current, {}},
        {"ZARN:OUTP ON", K::program, N::output, {}},
        {"ZARN:OUTP 0", K::program, N::output, {}},
        {"ZARN:LOAD /home/me/run;1.time", K::program, N::load, {}},
        {"ZARN:START?", K::refused, {}, ControlError::undefinedHeader},
        {"ZARN:FIRE", K::refused, {}, ControlError::undefinedHeader},
        {"ZARN:START now", K::refused, {}, ControlError::syntax},
        {"ZARN:START;meas:volt?", K::refused, {}, ControlError::syntax},
        {"meas:volt?;ZARN:START", K::refused, {}, ControlError::undefinedHeader},
        {"ZARN:VOLT", K::refused, {}, ControlError::missingParameter},
        {"ZARN:VOLT five", K::refused, {}, ControlError::dataType},
        {"ZARN:VOLT 5,5", K::refused, {}, ControlError::dataType},
        {"ZARN:VOLT -1", K::refused, {}, ControlError::outOfRange},
        {"ZARN:VOLT nan", K::refused, {}, ControlError::outOfRange},
        {"ZARN:OUTP maybe", K::refused, {}, ControlError::illegalValue},
        {"ZARN:LOAD", K::refused, {}, ControlError::missingParameter},
        {"meas:volt?\x01", K::refused, {}, ControlError::invalidCharacter},
        {"ZARN:LOAD /tmp/\xe4.time", K::refused, {}, ControlError::invalidCharacter},
    };
    for (const Case& c : cases) {
        const ParsedLine p = parseLine(c.line);
        // A wrong kind ends the test here, since the fields checked below have a meaning only for
        // the matching kind.
        ASSERT_EQ(p.kind, c.kind) << c.line;
        // The name column counts only for program rows and the error column only for refused ones;
        // the {} in the other rows is a filler that is never compared.
        if (p.kind == K::program) {
            EXPECT_EQ(p.program.name, c.name) << c.line;
        }
        if (p.kind == K::refused) {
            EXPECT_EQ(p.error, c.error) << c.line;
        }
    }
    EXPECT_DOUBLE_EQ(parseLine("ZARN:VOLT 12.5").program.value, 12.5);
    EXPECT_TRUE(parseLine("ZARN:OUTP ON").program.on);
    EXPECT_FALSE(parseLine("ZARN:OUTP off").program.on);
    // The quotes are taken off and the blank inside them stays part of the path.
    EXPECT_EQ(parseLine("ZARN:LOAD \"/a b/c.time\"").program.path, "/a b/c.time");
    // changes() separates commands that need writes allowed from those that only read. Writing a
    // log row counts as a change, although it sets nothing on the supply.
    EXPECT_FALSE(parseLine("ZARN:STATE?").program.changes());
    EXPECT_TRUE(parseLine("ZARN:LOGROW").program.changes());
}

TEST(ControlProtocol, ErrorLinesAreSCPIStyleAndStayOneLine) {
    using psu::control::errorLine;
    EXPECT_EQ(errorLine(ControlError::undefinedHeader), "-113,\"Undefined header\"");
    EXPECT_EQ(errorLine(ControlError::queueOverflow), "-350,\"Queue overflow\"");
    EXPECT_EQ(errorLine(ControlError::commandProtected), "-203,\"Command protected\"");
    // The detail follows a ';' inside the quoted text. Its double quotes become single ones, since
    // they would end the string early, and CR and LF become one '?' each, since a line break would
    // split the answer in two.
    EXPECT_EQ(errorLine(ControlError::fileNotFound, "no \"x\"\r\nhere"), "-256,\"File name not found;no 'x'??here\"");
    // The detail is cut to 200 characters: 23 for the frame and 200 of the 500 give 223 in all.
    EXPECT_EQ(errorLine(ControlError::executionError, std::string(500, 'a')).size(),
              std::string("-200,\"Execution error;\"").size() + 200);
    EXPECT_EQ(psu::control::shownLine("a\x01\xff"), "a\\x01\\xFF");
}

TEST(ControlProtocol, TheStateIsOneLineOfJson) {
    psu::ControlState s;
    s.connected = true;
    // The single byte E9 is taken as the character with that code and comes out as the two UTF-8
    // bytes C3 A9, so the JSON stays valid text. The line break is escaped, because a client reads
    // one answer per line.
    s.identity = "DELTA \"X\"\n\xe9";  // quotes, a line break and a byte that is no UTF-8
    s.voltage = 12.5;
    s.current = 0.5;
    s.running = true;
    s.runSeconds = 3725;
    s.step = 2;
    const std::string json = psu::controlStateJson(s);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_NE(json.find("\"identity\":\"DELTA \\\"X\\\"\\n\xc3\xa9\""), std::string::npos) << json;
    // Power is not set above; it is worked out as 12.5 times 0.5.
    EXPECT_NE(json.find("\"power\":6.25"), std::string::npos) << json;
    // The run time stays a plain count of seconds and is not split into hours and minutes.
    EXPECT_NE(json.find("\"runSeconds\":3725"), std::string::npos) << json;
    EXPECT_NE(json.find("\"running\":true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"step\":2"), std::string::npos) << json;
}

}  // namespace
