// Answers matched to questions: a supply is driven only once it has said who it
// is, and an answer that comes late is never read as the answer to a later question.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "link/scpi_text.h"
#include "link_fixture.h"

using namespace psutest;
using namespace std::chrono_literals;

namespace {

const std::string pollPrefix(psu::scpi::pollQueries);
const std::string identify(psu::scpi::identify);
const std::string protQuery(psu::scpi::protQuery);
const std::string simIdentity = "DELTA SIM,PS 70-24,SIM000001,psusim 1.0";

bool isPoll(const std::string& line) { return startsWith(line, pollPrefix); }

int count(const std::vector<std::string>& lines, const std::function<bool(const std::string&)>& pred) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), pred));
}

// Freezes the simulated supply as a hung process would be: it neither reads nor
// answers, and the system still takes what the client sends. Thawed at the latest
// when the test leaves, so the supply can be ended.
class Frozen {
public:
    explicit Frozen(const SimProcess& sim) : pid_(pidRecordingTo(sim.recordPath())) {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~Frozen() { thaw(); }
    bool found() const { return pid_ > 0; }
    void thaw() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    int pid_;
};

// "<error> [<answer>] ..." of detailed logging: the bracketed answers.
std::vector<std::string> detailedAnswers(TestReports& reports) {
    static const std::regex detailed(R"(^-?\d+ \[([^\]]*)\] .*$)");
    std::vector<std::string> out;
    for (const auto& l : reports.statusLines()) {
        std::smatch m;
        if (std::regex_match(l, m, detailed)) out.push_back(m[1].str());
    }
    return out;
}

}  // namespace

// Only "*rst" and "*IDN?" reach a supply that has not identified itself as one we
// drive: a wrong identity, however late, or none within the receive time-out.
TEST(InStep, NothingButResetAndIdentifyBeforeAnAcceptedIdentity) {
    enum class Outcome { accepted, refused, notIdentified };
    const struct Case {
        const char* name;
        std::vector<std::string> simArgs;
        bool reconnect;
        Outcome outcome;
    } cases[] = {
        {"lower-case delta", {"--idn", "delta sim ps"}, false, Outcome::accepted},
        {"delta 800 ms late: the whole handshake waits for it",
         {"--idn", "DELTA SLOW", "--delay", "800"},
         false,
         Outcome::accepted},
        {"another maker at once", {"--idn", "Acme Power 3000"}, false, Outcome::refused},
        {"another maker 800 ms late", {"--idn", "OTHERCO,PS 9-9,1,1", "--delay", "800"}, false, Outcome::refused},
        {"another maker 800 ms late, reconnecting on",
         {"--idn", "OTHERCO,PS 9-9,1,1", "--delay", "800"},
         true,
         Outcome::refused},
        // Well after the time-out: a thread the machine runs late must not take it for in time.
        {"delta after the time-out", {"--idn", "DELTA LATE", "--delay", "3500"}, false, Outcome::notIdentified},
        {"delta after the time-out, reconnecting on",
         {"--idn", "DELTA LATE", "--delay", "3500"},
         true,
         Outcome::notIdentified},
        {"no answer at all", {"--silent"}, false, Outcome::notIdentified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(c.simArgs);
        LinkFixture f;
        f.link->reconnect = c.reconnect;
        f.connect(sim.portText());
        if (c.outcome == Outcome::accepted) {
            ASSERT_TRUE(f.reports->waitForStatus("Running...", 30s));
            ASSERT_TRUE(sim.waitForRecord([](auto& rec) { return !rec.empty() && isPoll(rec.back().text); }, 20s));
            EXPECT_EQ(f.reports->countPosted(Report::limitsKnown), 1);
            continue;
        }
        ASSERT_TRUE(f.waitEnded(20s));
        EXPECT_EQ(sim.lines(), (std::vector<std::string>{"*rst", "*IDN?"}));
        const auto lines = f.reports->statusLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Ending..."), 0);  // no farewell either
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Running..."), 0);
        EXPECT_EQ(f.reports->countPosted(Report::limitsKnown), 0);
        const int disconnects = f.reports->countPosted(Report::disconnectWanted);
        const int failedTries = f.reports->countPosted(Report::linkLostEnding);
        if (c.outcome == Outcome::refused) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "No Delta PSU, exiting..."), 1);
            // Never tried again, reconnecting or not.
            EXPECT_EQ(disconnects, 1);
            EXPECT_EQ(failedTries, 0);
            continue;
        }
        const std::string reason = "no answer to *IDN? within 2000 ms";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Supply not identified: " + reason), 1);
        // Reconnecting on, a failed try that the window repeats later; otherwise the
        // window disconnects as for a supply that is not accepted.
        EXPECT_EQ(disconnects, c.reconnect ? 0 : 1);
        EXPECT_EQ(failedTries, c.reconnect ? 1 : 0);
        if (c.reconnect) {
            EXPECT_EQ(f.link->health.snapshot().lostReason, reason);
        }
    }
}

// A command without an answer typed in the console costs one marker, after which
// the console's next question reads its own answer.
TEST(InStep, AQuestionWithoutAnswerCostsOneMarker) {
    SimProcess sim;
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitForStatus("Running..."));
    ASSERT_TRUE(f.queueTaken(psu::mailbox::sendAndLog, "*cls"));
    ASSERT_TRUE(f.reports->waitForStatus("Resynchronised: 0 late line(s) discarded", 20s));
    f.link->queueCommand(psu::mailbox::sendAndLog, "*IDN?");
    ASSERT_TRUE(f.reports->waitFor(
        [&] {
            const auto lines = f.reports->statusLines();
            return std::any_of(lines.begin(), lines.end(), [](auto& l) { return endsWith(l, "\t" + simIdentity); });
        },
        20s));

    const auto lines = sim.lines();
    const auto cls = std::find(lines.begin(), lines.end(), "*cls");
    ASSERT_NE(cls, lines.end());
    // Right after it the one marker, then polls again.
    ASSERT_LT(cls + 2, lines.end());
    EXPECT_EQ(*(cls + 1), identify);
    EXPECT_EQ(count(lines, [](auto& l) { return l == identify; }), 3);  // handshake, marker, console
    const auto status = f.reports->statusLines();
    EXPECT_EQ(std::count(status.begin(), status.end(), "Answer late or missing: resynchronising with *IDN?"), 1);
}

// An answer that arrives when nobody asked (a query sent as a plain command) is
// dropped before the next question instead of becoming its answer.
TEST(InStep, AnAnswerNobodyAskedForIsDroppedBeforeTheNextQuestion) {
    SimProcess sim;
    LinkFixture f;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitForStatus("Running..."));
    ASSERT_TRUE(f.queueTaken(psu::mailbox::sendText, "sour:volt 5.00;sour:curr 1.00;output 1;*IDN?"));
    // The polls read 5 V across the 10 ohm load, not the identity nor each other's answers.
    ASSERT_TRUE(f.reports->waitFor([&] {
        const psu::LinkSnapshot v = f.link->snapshot();
        return v.measuredVoltage == 5.0 && v.measuredCurrent == 0.5;
    }));
    f.link->queueCommand(psu::mailbox::sendAndLog, "*IDN?");
    ASSERT_TRUE(f.reports->waitFor([&] {
        const auto lines = f.reports->statusLines();
        return std::any_of(lines.begin(), lines.end(), [](auto& l) { return endsWith(l, "\t" + simIdentity); });
    }));
    ASSERT_TRUE(f.queueTaken(psu::mailbox::detailedOn));
    ASSERT_TRUE(f.reports->waitFor([&] { return detailedAnswers(*f.reports).size() >= 10; }));
    for (const std::string& answer : detailedAnswers(*f.reports)) {
        const auto fields = psu::splitFields(answer);
        EXPECT_EQ(psu::parseNumber(fields[0], -1), 5.0) << answer;
        EXPECT_EQ(psu::parseNumber(fields[1], -1), 0.5) << answer;
    }
}

// Every answer 3.5 s late, after a quick handshake: each poll times out, and its
// late answer is discarded on the way to a marker's instead of being read by the next poll.
TEST(InStep, LateAnswersAreDiscardedNotReadAQuestionLate) {
    SimProcess sim({"--delay", "3500", "--delay-from", "12"});
    LinkFixture f;
    f.link->queueCommand(psu::mailbox::detailedOn);  // waiting in the queue before connecting
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitFor(
        [&] {
            const auto lines = f.reports->statusLines();
            return std::count_if(lines.begin(), lines.end(),
                                 [](auto& l) { return startsWith(l, "Resynchronised: "); }) >= 3;
        },
        60s));
    const auto answers = detailedAnswers(*f.reports);
    ASSERT_GE(answers.size(), 2u);
    for (const auto& a : answers) EXPECT_EQ(a, "");  // never the late answer of the question before
    // Out of step nothing goes out but markers, one per receive time-out; every
    // poll after the first waited for the marker that brought the link back.
    const auto lines = sim.lines();
    ASSERT_GT(lines.size(), 11u);
    std::vector<std::string> after(lines.begin() + 11, lines.end());
    ASSERT_TRUE(isPoll(after.front())) << after.front();
    for (std::size_t i = 1; i < after.size(); ++i) {
        EXPECT_TRUE(isPoll(after[i]) || after[i] == identify) << i << ": " << after[i];
        if (isPoll(after[i])) {
            EXPECT_EQ(after[i - 1], identify) << i;
        }
    }
}

// A supply frozen for longer than the silence limit: polls go unanswered, the
// link is lost; once it thaws its answers to the old questions all come at once.
// The link is back in step: the readings are the model's, the console reads its
// own answer, and the protection reads the garbled answers used to ask for stay few.
TEST(InStep, AfterAFrozenSupplyThawsTheLinkIsBackInStep) {
    SimProcess sim;
    LinkFixture f;
    f.protReadOnRequest = true;
    f.connect(sim.portText());
    ASSERT_TRUE(f.reports->waitForStatus("Running..."));
    f.link->queueCommand(psu::mailbox::sendText, "sour:volt 5.00;sour:curr 1.00;output 1");
    ASSERT_TRUE(f.reports->waitFor([&] { return f.link->snapshot().measuredCurrent == 0.5; }));
    {
        Frozen frozen(sim);
        ASSERT_TRUE(frozen.found());
        ASSERT_TRUE(f.reports->waitFor([&] { return f.reports->countPosted(Report::linkLost) == 1; }, 30s));
        // A little longer: more questions wait behind the frozen supply.
        const int64_t lostAt = psu::tickCount();
        ASSERT_TRUE(f.reports->waitFor([&] { return psu::tickCount() - lostAt >= 2500; }, 10s));
    }
    ASSERT_TRUE(f.reports->waitFor([&] { return f.reports->countPosted(Report::linkRestored) == 1; }, 30s));

    // New values: the polls read them as the model gives them, every one.
    f.link->queueCommand(psu::mailbox::sendText, "sour:volt 7.00;sour:curr 1.00;output 1");
    ASSERT_TRUE(f.reports->waitFor(
        [&] {
            const psu::LinkSnapshot v = f.link->snapshot();
            return v.measuredVoltage == 7.0 && v.measuredCurrent == 0.7;
        },
        20s));
    ASSERT_TRUE(f.queueTaken(psu::mailbox::detailedOn));
    ASSERT_TRUE(f.reports->waitFor([&] { return detailedAnswers(*f.reports).size() >= 50; }, 20s));
    for (const std::string& answer : detailedAnswers(*f.reports)) {
        const auto fields = psu::splitFields(answer);
        EXPECT_EQ(psu::parseNumber(fields[0], -1), 7.0) << answer;
        EXPECT_EQ(psu::parseNumber(fields[1], -1), 0.7) << answer;
        // A shutdown word, with no trip in it: no answer of another question.
        const int32_t shutdown = psu::parseInteger(fields[3], -1);
        EXPECT_GE(shutdown, 0) << answer;
        EXPECT_EQ(shutdown & 1, 0) << answer;
    }
    f.link->queueCommand(psu::mailbox::sendAndLog, "*IDN?");
    ASSERT_TRUE(f.reports->waitFor([&] {
        const auto lines = f.reports->statusLines();
        return std::any_of(lines.begin(), lines.end(), [](auto& l) { return endsWith(l, "\t" + simIdentity); });
    }));
    // The one a timed-out poll asked for, perhaps one more: not one per pass.
    EXPECT_LE(count(sim.lines(), [](auto& l) { return l == protQuery; }), 3);
    EXPECT_FALSE(f.link->health.snapshot().lost);
}
