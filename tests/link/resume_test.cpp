// A connection that resumes a run: no reset, and on only with the run's supply.
// The comparison and the texts as tables; the handshake against the simulated
// supply, which may be swapped for another between two connections.

#include <gtest/gtest.h>

#include <algorithm>

#include "link/resume_check.h"
#include "link/scpi_text.h"
#include "link_fixture.h"

using namespace psutest;
using namespace std::chrono_literals;

namespace {

const std::string runSupply = "DELTA SIM,PS 70-24,SIM000001,psusim 1.0";
const std::string otherSupply = "DELTA OTHER,PS 30-5,OTHER999,2.0";

std::vector<std::string> texts(const std::vector<RecordLine>& rec) {
    std::vector<std::string> out;
    for (const auto& r : rec) out.push_back(r.text);
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Leaves the supply as a run leaves it while the link is down: set-points given,
// output on. A plain socket, not a client thread, which would say farewell.
void leaveSupplyRunning(const SimProcess& sim) {
    psu::LineSocket socket;
    ASSERT_FALSE(socket.connect("127.0.0.1", sim.portText(), 5s));
    ASSERT_FALSE(socket.send("sour:volt 12.00;sour:curr 2.00;output 1\r\n*IDN?\r\n", 5s));
    std::string answer;
    ASSERT_FALSE(socket.recvLine(answer, 5s));  // carried out: the answer after it came
    socket.close();
}

}  // namespace

TEST(ResumeCheck, SameSupplyComparesMakerModelAndSerial) {
    struct Case {
        const char* name;
        std::string answered;
        std::string expected;
        bool same;
    } cases[] = {
        {"identical", runSupply, runSupply, true},
        {"another firmware", "DELTA SIM,PS 70-24,SIM000001,psusim 2.0", runSupply, true},
        {"no firmware field", "DELTA SIM,PS 70-24,SIM000001", runSupply, true},
        {"blanks around the fields", " DELTA SIM , PS 70-24,\tSIM000001 ,x", runSupply, true},
        {"another serial", "DELTA SIM,PS 70-24,SIM000002,psusim 1.0", runSupply, false},
        {"another model", "DELTA SIM,PS 30-5,SIM000001,psusim 1.0", runSupply, false},
        {"another maker", "DELTA OTHER,PS 70-24,SIM000001,psusim 1.0", runSupply, false},
        {"another supply", otherSupply, runSupply, false},
        {"letter case counts", "delta sim,PS 70-24,SIM000001,psusim 1.0", runSupply, false},
        {"blanks inside a field count", "DELTA  SIM,PS 70-24,SIM000001,psusim 1.0", runSupply, false},
        {"a serial missing", "DELTA SIM,PS 70-24", runSupply, false},
        {"fields moved", "DELTA SIM,,PS 70-24,SIM000001", runSupply, false},
        {"both short and equal", "DELTA X", "DELTA X", true},
        {"short against empty fields", "DELTA X,,", "DELTA X", true},
        {"nothing known of the run's supply", runSupply, "", false},
        {"an empty answer", "", runSupply, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psu::sameSupply(c.answered, c.expected), c.same);
        EXPECT_EQ(psu::sameSupply(c.expected, c.answered), c.same);  // either way round
    }
}

TEST(ResumeCheck, TextsForTheEventsAndTheHandshakeOfATry) {
    EXPECT_EQ(psu::differentSupplyText("127.0.0.1:8462", otherSupply, runSupply),
              "A different supply answered at 127.0.0.1:8462: DELTA OTHER,PS 30-5,OTHER999,2.0 "
              "(the run's supply: DELTA SIM,PS 70-24,SIM000001,psusim 1.0)");
    // A huge identity does not make a huge line.
    const std::string huge = otherSupply + "," + std::string(100000, 'x');
    EXPECT_LT(psu::differentSupplyText("h:1", huge, runSupply).size(), 700u);

    struct ReadBack {
        const char* answer;
        const char* text;
    } readBacks[] = {
        {"12.0000,2.0000,1", "Before resuming, the supply held 12.00 V, 2.00 A, output on"},
        {"0.0000,0.5000,0", "Before resuming, the supply held 0.00 V, 0.50 A, output off"},
        {"5,1,ON", "Before resuming, the supply held 5.00 V, 1.00 A, output on"},
        {"abc,1,2", "Before resuming, the supply held ? V, 1.00 A, output ? (it answered \"abc,1,2\")"},
        {"", "Before resuming, the supply held ? V, ? A, output ? (it answered \"\")"},
    };
    for (const ReadBack& r : readBacks) {
        SCOPED_TRACE(r.answer);
        EXPECT_EQ(psu::readBackText(r.answer), r.text);
    }

    EXPECT_EQ(psu::refusedReconnectText(3, "OTHER MAKER,X1"),
              "Reconnect attempt 3 failed: the supply that answered is not accepted (no \"DELTA\" in its "
              "identity: OTHER MAKER,X1); no further tries");

    // During a run a try resumes on the accepted supply; outside one it starts afresh.
    EXPECT_FALSE(psu::reconnectHandshake(false, runSupply).resume);
    const psu::HandshakeKind during = psu::reconnectHandshake(true, runSupply);
    EXPECT_TRUE(during.resume);
    EXPECT_EQ(during.expectedIdentity, runSupply);
    // Even with nothing accepted yet a run is never reset: the check then refuses.
    EXPECT_TRUE(psu::reconnectHandshake(true, "").resume);
}

// The run's supply: "*CLS" instead of "*rst", its settings read back and reported,
// then the configuration as after a fresh start; its output stays on throughout.
TEST(Resume, TheRunsSupplyIsResumedWithoutAReset) {
    SimProcess sim;
    leaveSupplyRunning(sim);
    const std::size_t before = sim.record().size();
    LinkFixture f;
    f.resume(sim.portText(), "DELTA SIM,PS 70-24,SIM000001,psusim 0.9");  // updated firmware since
    ASSERT_TRUE(f.reports->waitFor([&] { return f.reports->countPosted(Report::supplyAccepted) == 1; }));
    ASSERT_TRUE(sim.waitForRecord([](const auto& rec) {
        return std::any_of(rec.begin(), rec.end(), [](auto& r) { return startsWith(r.text, "meas:volt?"); });
    }));

    const auto all = texts(sim.record());
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const std::vector<std::string> expected{
        "*CLS",
        "*IDN?",
        std::string(psu::scpi::readBack),
        "*PUD?",
        "syst:rem:cv:status rem;syst:rem:cc:status rem;syst:err?",
        "*sre 63",
        "STATus:OPERation:SHUTdown:PROTection:PTR 32767",
        "STATus:OPERation:SHUTdown:PROTection:ENABle 32767",
        "syst:err?",
        "syst:err?",
        "sour:volt:max?",
        "sour:curr:max?",
    };
    ASSERT_GT(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_FALSE(has(lines, std::string(psu::scpi::reset)));

    EXPECT_EQ(f.reports->texts(Report::settingsReadBack), std::vector<std::string>{"12.0000,2.0000,1"});
    EXPECT_TRUE(f.reports->posted(Report::supplyMismatch).empty());
    EXPECT_EQ(f.reports->countPosted(Report::limitsKnown), 1);
    // The identity shown is the answer of the supply found, the run's.
    EXPECT_EQ(f.dev->identity(), runSupply);
    // Its output was never switched off: the polls measure the 12 V / 2 A on the 10 ohm load.
    ASSERT_TRUE(f.reports->waitFor([&] { return f.link->threadSide.measuredVoltage.load() > 11.9; }));
}

// Another supply at the address: after "*CLS" and "*IDN?" nothing more, not even a
// farewell; it is reported with its identity and the thread ends.
TEST(Resume, AnotherSupplyGetsNothingAndIsReported) {
    SimProcess sim({"--idn-from-connection", "2=" + otherSupply});
    leaveSupplyRunning(sim);
    const std::size_t before = sim.record().size();
    LinkFixture f;
    f.dev->setIdentity(runSupply);  // what the run's connection had read
    f.resume(sim.portText(), runSupply);
    ASSERT_TRUE(f.waitEnded(10s));

    const auto all = texts(sim.record());
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (std::vector<std::string>{"*CLS", "*IDN?"}));
    EXPECT_EQ(f.reports->texts(Report::supplyMismatch), std::vector<std::string>{otherSupply});
    ASSERT_EQ(f.reports->posted(Report::supplyMismatch).size(), 1u);
    for (const Report kind : {Report::supplyAccepted, Report::limitsKnown, Report::settingsReadBack,
                              Report::disconnectWanted, Report::supplyRefused})
        EXPECT_EQ(f.reports->countPosted(kind), 0) << static_cast<int>(kind);
    EXPECT_EQ(f.dev->identity(), runSupply);  // the run's supply stays the one shown
    const auto status = f.reports->statusLines();
    EXPECT_TRUE(has(status, otherSupply));
    EXPECT_FALSE(has(status, "Running..."));
    EXPECT_FALSE(has(status, "Ending..."));
}

// A supply that is no "DELTA" is refused on a resume as on a fresh start, and
// reported with its identity.
TEST(Resume, ARefusedIdentityIsReportedAndDisconnects) {
    SimProcess sim({"--idn", "OTHER MAKER,X1,S1,1"});
    LinkFixture f;
    f.resume(sim.portText(), runSupply);
    ASSERT_TRUE(f.waitEnded(10s));
    EXPECT_EQ(sim.lines(), (std::vector<std::string>{"*CLS", "*IDN?"}));
    EXPECT_EQ(f.reports->texts(Report::supplyRefused), std::vector<std::string>{"OTHER MAKER,X1,S1,1"});
    EXPECT_EQ(f.reports->countPosted(Report::disconnectWanted), 1);
    EXPECT_TRUE(f.reports->posted(Report::supplyMismatch).empty());
    EXPECT_TRUE(f.reports->waitForStatus("No Delta PSU, exiting..."));
}
