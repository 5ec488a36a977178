// The real program against supplies that answer slowly or are not what they
// should be: the demonstration sequence still runs, no command is lost, and a
// supply that does not identify itself as one we drive gets nothing but the
// identification question.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "e2e/program_child.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"

using psutest::RecordLine;

namespace {

const std::string farewell(psu::scpi::farewell);

bool hasLine(const std::vector<RecordLine>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const RecordLine& l) { return l.text == text; });
}

QStringList demoArgs(const psutest::SimProcess& sim) {
    return {"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/s", QStringLiteral(DEMO_SEQUENCE),
            "/c", "/r"};
}

}  // namespace

// Every answer 200 ms late: each poll pass takes that long, and the run is
// evaluated all the same: the demonstration's four curve steps reach the supply in order.
TEST(SlowSupply, EveryCurveStepOfTheDemoReachesASupplyAnswering200MsLate) {
    psutest::SimProcess sim({"--delay", "200"});
    e2e::ProgramChild child;
    child.start(demoArgs(sim));
    ASSERT_TRUE(child.process.waitForStarted(10000));
    const std::vector<std::string> steps{
        "sour:volt 5.00;sour:curr 1.00;output 1", "sour:volt 12.00;sour:curr 2.00;output 1",
        "sour:volt 20.00;sour:curr 1.50;output 1", "sour:volt 9.00;sour:curr 2.00;output 1"};
    ASSERT_TRUE(
        sim.waitForRecord([&](const auto& rec) { return hasLine(rec, steps.back()); }, std::chrono::seconds(50)))
        << child.errorText().toStdString();
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    EXPECT_EQ(child.process.exitCode(), 0);

    const auto lines = sim.record();
    auto at = lines.begin();
    for (const std::string& step : steps) {
        at = std::find_if(at, lines.end(), [&](const RecordLine& l) { return l.text == step; });
        EXPECT_NE(at, lines.end()) << step << " missing or out of order";
    }
    EXPECT_EQ(lines.back().text, farewell);
}

// Every answer 700 ms late: START's set-points with the output on are not lost to
// the protection read queued 200 ms after them; both reach the supply, in that order.
TEST(SlowSupply, StartReachesASupplyAnswering700MsLate) {
    psutest::SimProcess sim({"--delay", "700"});
    e2e::ProgramChild child;
    child.start(demoArgs(sim));
    ASSERT_TRUE(child.process.waitForStarted(10000));
    const std::string start = "sour:volt 5.00;sour:curr 1.00;output 1";
    const std::string protQuery(psu::scpi::protQuery);
    ASSERT_TRUE(sim.waitForRecord(
        [&](const auto& rec) {
            const auto on = std::find_if(rec.begin(), rec.end(), [&](const RecordLine& l) { return l.text == start; });
            return std::any_of(on, rec.end(), [&](const RecordLine& l) { return l.text == protQuery; });
        },
        std::chrono::seconds(50)))
        << child.errorText().toStdString();
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    EXPECT_EQ(child.process.exitCode(), 0);
    EXPECT_EQ(sim.record().back().text, farewell);
}

// A supply that names another maker, 800 ms late: refused as at once; not one poll,
// no output, no user outputs and no set-points, however long the program runs.
TEST(SlowSupply, ASupplyOfAnotherMakerAnsweringLateGetsOnlyTheIdentificationQuestion) {
    psutest::SimProcess sim({"--idn", "OTHERCO,PS 9-9,1,1", "--delay", "800"});
    e2e::ProgramChild child;
    QProcessEnvironment env;
    // Long enough for the identity (800 ms) and many polls had they been sent.
    env.insert(QStringLiteral("ZARNPSU_EXIT_AFTER_MS"), QStringLiteral("8000"));
    child.start(demoArgs(sim), env);
    ASSERT_TRUE(child.process.waitForFinished(60000)) << "the exit hook did not end the program";
    EXPECT_EQ(child.process.exitCode(), 0);
    std::vector<std::string> texts;
    for (const RecordLine& l : sim.record()) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"*rst", "*IDN?"}));
    for (const std::string& t : texts) {
        EXPECT_EQ(t.find("output"), std::string::npos) << t;
        EXPECT_EQ(t.find("UOUT"), std::string::npos) << t;
        EXPECT_EQ(t.find("sour:"), std::string::npos) << t;
    }
}
