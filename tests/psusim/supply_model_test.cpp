// The simulated supply driven line by line, as the program and a user at the
// console would drive it.

#include "supply_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using psusim::ModelSettings;
using psusim::SupplyModel;

// Four queries and one command, so the answer has four fields: voltage, current, user inputs and
// shutdown condition. The closing UOUT adds none.
constexpr const char* poll = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;UOUT 0";
constexpr const char* noError = "0,\"No error\"";

// Cuts at every comma and keeps empty fields, so "a,,b" gives three and an empty answer gives one.
// Quotes are not respected: the text of noError counts as two fields.
std::vector<std::string> fields(const std::string& answer) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto comma = answer.find(',', start);
        // Without a further comma the length wraps to a huge number, which substr cuts down to the
        // rest of the text.
        out.push_back(answer.substr(start, comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

struct Step {
    std::string line;
    std::optional<std::string> answer;  // nullopt: the line must get no answer
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

// Lets the test framework print a script by its name in failure messages instead of dumping its
// bytes.
std::ostream& operator<<(std::ostream& os, const Script& s) { return os << s.name; }

class ModelScript : public ::testing::TestWithParam<Script> {};

// Default supply: 70 V, 24 A, 10 ohm load.
TEST_P(ModelScript, AnswersEveryLineAsExpected) {
    // One supply serves the whole script, so a step builds on the state its predecessors left and
    // the order of steps matters. Each script starts with a fresh one.
    SupplyModel model;
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++n) + ": " + step.line);
        // No answer and an empty answer are different results here: nullopt does not equal "".
        EXPECT_EQ(model.handleLine(step.line), step.answer);
    }
}

// Into 10 ohm, 12.5 V draws 1.25 A, below the 2 A limit, so the voltage holds and regulation reads
// 1. At 12 V the load wants 1.2 A; a 0.5 A limit brings it down to 5 V and 2.5 W, and regulation
// reads 2. The shutdown condition is 8 with the output on, 0 with it off and 1 after a trip. With
// ntr 8 and ptr 0 an event is latched when that bit falls, so on, off, on leaves 8. Names become
// test names, so they must be unique and without blanks.
INSTANTIATE_TEST_SUITE_P(
    Lines, ModelScript,
    ::testing::Values(
        Script{"PollAfterPowerOn", {{poll, "0.0000,0.0000,0,0"}}},
        Script{"ConstantVoltage",
               {{"sour:volt 12.50;sour:curr 2.00;output 1", std::nullopt},
                {poll, "12.5000,1.2500,0,8"},
                {"stat:oper:regu:cond?", "1"}}},
        Script{"ConstantCurrent",
               {{"sour:volt 12.00;sour:curr 0.50;output 1", std::nullopt},
                {poll, "5.0000,0.5000,0,8"},
                {"stat:oper:regu:cond?", "2"},
                {"meas:pow?", "2.5000"}}},
        Script{"OutputOffMeasuresZero",
               {{"sour:volt 6;sour:curr 5;output 1", std::nullopt},
                {"outp 0", std::nullopt},
                {poll, "0.0000,0.0000,0,0"},
                {"stat:oper:regu:cond?;outp?", "0,0"}}},
        Script{"LongFormsAnyCaseAndUnits",
               {{"SOURce:VOLTage 5;SOURCE:CURRENT:LEVEL:IMMEDIATE:AMPLITUDE 1;OUTPut:STATe ON", std::nullopt},
                {"SOUR:VOLT?;sour:curr?;OUTP?", "5.0000,1.0000,1"},
                {":MEASure:SCALar:VOLTage:DC?", "5.0000"},
                {"volt 500 mV;curr 250mA;volt?;curr?", "0.5000,0.2500"}}},
        Script{"UserOutputs",
               {{"UOUT 5", std::nullopt},
                {"UOUT?", "5"},
                {"UOUT 256", std::nullopt},
                {"UOUT?;syst:err?", "5,-222,\"Data out of range\""},
                // The poll's queries answer before its UOUT takes effect.
                {"meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;UOUT 3", "0.0000,0.0000,0,0"},
                {"uout?", "3"}}},
        Script{"UnknownCommandsGoToTheErrorQueue",
               {{"bogus?", "ERR"},
                {"bogus 1;sour:volt", std::nullopt},
                {"syst:err?;syst:err?;syst:err?;syst:err?",
                 "-113,\"Undefined header\",-113,\"Undefined header\",-109,\"Missing parameter\",0,\"No error\""},
                {"meas:volt 5;*rst?", "ERR"},
                {"syst:err:coun?", "2"}}},
        Script{"ProtectionTripLatchesUntilCls",
               {{"sour:volt 6;sour:curr 5;outp 1", std::nullopt},
                {"SIM:TRIP", std::nullopt},
                {poll, "0.0000,0.0000,0,1"},
                {"stat:oper:shut:prot:cond?", "1"},
                {"outp 1", std::nullopt},  // refused while tripped
                {"outp?;syst:err?", "0,-221,\"Settings conflict\""},
                {"*cls", std::nullopt},
                {"stat:oper:shut:prot:cond?;stat:oper:shut:cond?", "0,0"},
                {"outp 1", std::nullopt},
                {poll, "6.0000,0.6000,0,8"}}},
        Script{"ResetClearsSetpointsButNotATrip",
               {{"sour:volt 6;sour:curr 5;outp 1;UOUT 7", std::nullopt},
                {"sim:trip 6", std::nullopt},
                {"*rst", std::nullopt},
                {"sour:volt?;sour:curr?;outp?;UOUT?", "0.0000,0.0000,0,0"},
                {"stat:oper:shut:prot:cond?;stat:oper:shut:cond?", "6,1"}}},
        Script{"LimitsAndRange",
               {{"sour:volt:max?;sour:curr:max?", "70.0000,24.0000"},
                {"sour:volt 70.01;sour:volt?", "0.0000"},
                {"syst:err?", "-222,\"Data out of range\""},
                {"sour:volt max;sour:volt?;sour:curr? max", "70.0000,24.0000"},
                {"sour:curr -1;sour:curr abc;syst:err?;syst:err?",
                 "-222,\"Data out of range\",-104,\"Data type error\""}}},
        Script{"BlankLinesHoldNoCommand", {{"", std::nullopt}, {" ; ;", std::nullopt}, {"syst:err?", noError}}},
        Script{"RemoteProgramming",
               {{"syst:rem:cv:status rem;syst:rem:cc:stat REMote", std::nullopt},
                {"syst:rem:cv?;syst:rem:cc:status?;stat:oper:rcon:cond?", "REM,REM,3"},
                {"syst:rem:cv:status loc;stat:oper:rcon:cond?", "2"},
                {"syst:rem:cv:status elsewhere;syst:err?", "-224,\"Illegal parameter value\""}}},
        Script{"EventsLatchThroughTheTransitionFilters",
               {{"outp 1", std::nullopt},
                {"stat:oper:shut?;stat:oper:shut:even?", "8,0"},  // reading clears
                {"stat:oper:shut:ntr 8;stat:oper:shut:ptr 0", std::nullopt},
                {"outp 1;outp 0;outp 1", std::nullopt},
                {"stat:oper:shut:event?", "8"},
                {"STATus:OPERation:SHUTdown:PROTection:ENABle 32767", std::nullopt},
                {"STATus:OPERation:SHUTdown:PROTection:PTR 32767", std::nullopt},
                {"stat:oper:shut:prot:enab?;stat:oper:shut:prot:ptr?", "32767,32767"},
                {"stat:oper:shut:cond 5;syst:err?", "-113,\"Undefined header\""}}},
        Script{"UserInputs", {{"uinp:cond?", "0"}, {"SIM:UINP 5", std::nullopt}, {poll, "0.0000,0.0000,5,0"}}},
        Script{"StatusByteSummarisesTheErrorQueue",
               {{"*stb?", "0"}, {"bogus", std::nullopt}, {"*stb?;*esr?;*esr?", "4,32,0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything the program sends, from the handshake to the farewell, is understood.
TEST(SupplyModel, ProgramsOwnLinesRaiseNoError) {
    SupplyModel model;
    // The session is one continuous state. A command at the end of a poll acts after the queries
    // before it: the poll with "outp 0" still reads 6 V, and the next reads zeros although it ends
    // in "outp 1". The "outp 0" and "outp 1" that follow switch the output without an answer.
    const std::vector<Step> session{
        {"*rst", std::nullopt},
        {"*IDN?", "DELTA SIM,PS 70-24,SIM000001,psusim 1.0"},
        {"*PUD?", "psusim user data"},
        {"syst:rem:cv:status rem;syst:rem:cc:status rem;syst:err?", noError},
        {"*sre 63", std::nullopt},
        {"STATus:OPERation:SHUTdown:PROTection:PTR 32767", std::nullopt},
        {"STATus:OPERation:SHUTdown:PROTection:ENABle 32767", std::nullopt},
        {"syst:err?", noError},
        {"sour:volt:max?", "70.0000"},
        {"sour:curr:max?", "24.0000"},
        {"sour:volt 6.00;sour:curr 5.00;output 1", std::nullopt},
        {"meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;UOUT 255", "6.0000,0.6000,0,8"},
        {"meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;outp 0", "6.0000,0.6000,0,8"},
        {"meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;outp 1", "0.0000,0.0000,0,0"},
        {"outp 0", std::nullopt},
        {"outp 1", std::nullopt},
        {"UOUT 0", std::nullopt},
        {"stat:oper:shut:prot:cond?", "0"},
        {"*cls", std::nullopt},
        {"system:interface:type all?", "ETHERNET"},
        {"SYSTem:FROntpanel:HIGhlight", std::nullopt},
        {"output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;UOUT 0;syst:err?", noError},
    };
    for (const Step& step : session) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(model.handleLine(step.line), step.answer);
    }
    // Reading the queue takes entries out one at a time, so this second "No error" confirms that
    // nothing was left behind the one read in the session's last line.
    EXPECT_EQ(model.handleLine("syst:err?"), noError);
}

// The communication window's ready-made commands: every query gets a real answer
// (one field per query), every command none, and nothing lands in the error queue.
TEST(SupplyModel, ReadyMadeConsoleCommandsAreUnderstood) {
    // The commands run in this order on one supply. Besides single commands the list has lines
    // with several queries, where the fields must add up, and the empty line, which has to stay
    // silent.
    const std::vector<std::string> commands{
        "*idn?",
        "*rst",
        "syst:err?",
        "system:interface:type all?",
        "*PUD?",
        "syst:rem:cv:status rem",
        "syst:rem:cc:status rem",
        "sour:volt:max?",
        "sour:curr:max?",
        "output 0",
        "uinp:cond?",
        "UOUT?",
        "UOUT 0",
        "sour:curr 0",
        "sour:volt 0",
        "meas:volt?",
        "meas:curr?",
        "uinp:cond?",
        "stat:oper:cond?",
        "stat:oper:regu:cond?",
        "stat:oper:shut:cond?",
        "stat:oper:rcon:cond?",
        "stat:oper:sett:cond?",
        "stat:oper:shut:prot:cond?",
        "stat:ques:volt:cond?",
        "stat:ques:curr:cond?",
        "meas:volt?;meas:curr?;uinp:cond?;stat:oper:regu:cond?;stat:oper:shut:cond?",
        "stat:oper:regu:cond?;stat:oper:rcon:cond?;stat:oper:shut:cond?;stat:ques:volt:cond?",
        ""};
    SupplyModel model;
    for (const std::string& line : commands) {
        SCOPED_TRACE(line);
        auto answer = model.handleLine(line);
        // The number of question marks is the number of expected answers; this works because none
        // of these lines has one in a parameter text.
        const auto queries = static_cast<std::size_t>(std::count(line.begin(), line.end(), '?'));
        if (queries == 0) {
            EXPECT_FALSE(answer.has_value());
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        // Searched for anywhere in the answer, because in a line of several queries an unknown one
        // would sit between good fields.
        EXPECT_EQ(answer->find(psusim::unknownQueryAnswer), std::string::npos) << *answer;
        // These two answers contain commas of their own, four fields for the identity and two for
        // the error, so counting fields would not match the one query.
        if (line != "*idn?" && line != "syst:err?") {
            EXPECT_EQ(fields(*answer).size(), queries) << *answer;
        }
    }
    // A refused command gives no answer, so the loop alone would not notice it; it would show up
    // here in the error queue.
    EXPECT_EQ(model.handleLine("syst:err?"), noError);
}

TEST(SupplyModel, IdentityFollowsRatingsOrTheGivenText) {
    // The ratings appear in the model name in their shortest form: 30 and not 30.0, while 1.5 and
    // 0.25 keep their decimals.
    EXPECT_EQ(psusim::defaultIdentity(30, 5), "DELTA SIM,PS 30-5,SIM000001,psusim 1.0");
    EXPECT_EQ(psusim::defaultIdentity(1.5, 0.25), "DELTA SIM,PS 1.5-0.25,SIM000001,psusim 1.0");

    ModelSettings refused;
    refused.identity = "ACME,PSU 1,0,1.0";
    // A given identity is sent word for word and replaces the one made from the ratings.
    EXPECT_EQ(SupplyModel(refused).handleLine("*IDN?"), "ACME,PSU 1,0,1.0");
    refused.identity = "";  // an empty identity is an answer too
    EXPECT_EQ(SupplyModel(refused).handleLine("*IDN?"), "");
}

TEST(SupplyModel, LoadAndRatingsShapeTheMeasurement) {
    ModelSettings s;
    s.voltMax = 30;
    s.currMax = 3;
    s.loadOhms = 2;
    SupplyModel model(s);
    // 30 V into 2 ohm wants 15 A; the 3 A set-point holds it at 6 V.
    EXPECT_EQ(model.handleLine("sour:volt max;sour:curr max;outp 1;meas:volt?;meas:curr?"), "6.0000,3.0000");
    // At 100 ohm the 30 V set-point needs just 0.3 A, well under 3 A, so the voltage is back in
    // control. The new load counts for the queries later in the same line.
    EXPECT_EQ(model.handleLine("sim:load 100;meas:volt?;meas:curr?;sim:load?"), "30.0000,0.3000,100.0000");
    // The limit follows the rating given above: 31 V is too much for this 30 V supply but would
    // fit the default one of 70 V.
    EXPECT_EQ(model.handleLine("sour:volt 31;syst:err?"), "-222,\"Data out of range\"");
}

TEST(SupplyModel, NoiseKeepsReadingsNearTheirValueAndVariesThem) {
    ModelSettings s;
    s.noisePercent = 1.0;
    SupplyModel model(s);
    model.handleLine("sour:volt 12;sour:curr 5;outp 1");  // 10 ohm: 12 V, 1.2 A
    std::vector<double> volts;
    // One reading could lie on either side of the true value or close to it; a long series is
    // needed to show the spread.
    for (int i = 0; i < 200; ++i) {
        const auto f = fields(model.handleLine("meas:volt?;meas:curr?").value());
        ASSERT_EQ(f.size(), 2u);
        const double v = psusim::parseNumber(f[0]).value();
        const double a = psusim::parseNumber(f[1]).value();
        // One percent of 12 V is 0.12 V, and of 1.2 A it is 0.012 A. The extra 1e-4 leaves room
        // for the rounding of answers to four decimals.
        ASSERT_LE(std::abs(v - 12.0), 0.12 + 1e-4) << v;
        ASSERT_LE(std::abs(a - 1.2), 0.012 + 1e-4) << a;
        volts.push_back(v);
    }
    std::sort(volts.begin(), volts.end());
    // The band runs from 11.88 to 12.12, so 0.05 V off centre is less than half way to either
    // edge. Noise that leaned to one side, or none at all, would fail one of the two checks.
    EXPECT_LT(volts.front(), 11.95);  // both halves of the band are reached
    EXPECT_GT(volts.back(), 12.05);
    // The set-points the supply reports are not noisy.
    EXPECT_EQ(model.handleLine("sour:volt?"), "12.0000");
}

TEST(SupplyModel, GarbageSparesOnlyTheIdentity) {
    ModelSettings s;
    s.garbage = true;
    SupplyModel model(s);
    // The identity stays readable and matches the default ratings.
    EXPECT_EQ(model.handleLine("*IDN?"), psusim::defaultIdentity(70, 24));
    model.handleLine("sour:volt 6;sour:curr 5;outp 1");
    auto answer = model.handleLine(poll);
    ASSERT_TRUE(answer);
    auto f = fields(*answer);
    // The commas survive: the answer still splits into four fields, and it is their content that
    // no longer reads as a number.
    ASSERT_EQ(f.size(), 4u);
    for (const auto& field : f) EXPECT_FALSE(psusim::parseNumber(field).has_value()) << field;
    // A query that is not a measurement is garbled as well.
    EXPECT_FALSE(psusim::parseNumber(model.handleLine("sour:volt:max?").value()).has_value());
}

TEST(SupplyModel, LongAnswerPadsOnlyMeasurementLines) {
    ModelSettings s;
    s.longAnswer = 1000;
    SupplyModel model(s);
    model.handleLine("sour:volt 6;sour:curr 5;outp 1");
    auto answer = model.handleLine(poll);
    ASSERT_TRUE(answer);
    // The real answer, "6.0000,0.6000,0,8", has 17 characters. The padding comes as a fifth field,
    // one comma and 982 characters, so the total is exactly the length asked for and the first
    // four fields stay intact.
    EXPECT_EQ(answer->size(), 1000u);
    auto f = fields(*answer);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0] + "," + f[1] + "," + f[2] + "," + f[3], "6.0000,0.6000,0,8");
    EXPECT_EQ(model.handleLine("sour:volt:max?"), "70.0000");

    // The new supply made from these settings has its output off, hence the zeros in its 17
    // characters.
    s.longAnswer = 5;  // shorter than the answer: left as it is
    EXPECT_EQ(SupplyModel(s).handleLine(poll), "0.0000,0.0000,0,0");
}

TEST(SupplyModel, ErrorQueueOverflowKeepsTheOldestAndMarksTheLoss) {
    SupplyModel model;
    // Ten unknown headers here and eight in the next line make 18 errors, two more than the queue
    // holds. None is a query, so there is no answer to check.
    model.handleLine("bogus1;bogus2;bogus3;bogus4;bogus5;bogus6;bogus7;bogus8;bogus9;bogus10");
    model.handleLine("bogus11;bogus12;bogus13;bogus14;bogus15;bogus16;bogus17;bogus18");
    EXPECT_EQ(model.handleLine("syst:err:count?"), "16");
    std::string last;
    // Each read removes one entry, so sixteen reads empty the queue and last ends up with the
    // newest. That place holds the overflow mark and not the error of a bogus command.
    for (int i = 0; i < 16; ++i) last = model.handleLine("syst:err?").value();
    EXPECT_EQ(last, "-350,\"Queue overflow\"");
    EXPECT_EQ(model.handleLine("syst:err?"), noError);
}

TEST(SupplyModel, TripFromOutsideSetsShutdownBitZero) {
    SupplyModel model;
    model.handleLine("sour:volt 6;sour:curr 5;outp 1");
    // Trips the supply by a direct call instead of a line. The value passed shows up in the
    // protection register as 4, while the shutdown condition shows 1 whatever the value, and the 8
    // of a running output is gone.
    model.trip(4);
    EXPECT_EQ(model.handleLine(poll), "0.0000,0.0000,0,1");
    // Commands within a line run from left to right: the first query sees the trip, *cls clears
    // it, and the second query reads 0.
    EXPECT_EQ(model.handleLine("stat:oper:shut:prot:cond?;*cls;stat:oper:shut:prot:cond?"), "4,0");
}

}  // namespace
