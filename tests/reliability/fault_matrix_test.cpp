// The communication window against supplies that misbehave, one row per fault.
// For each: the status lines appear, the window thread is never kept from its
// events for long, memory stays bounded, and a new Connect to a healthy supply
// afterwards polls normally.

#include <QRegularExpression>
#include <cerrno>
#include <iostream>
#include <optional>

#include "link/scpi_text.h"
#include "gui/comm_controls.h"
#include "gui/comm_fixture.h"
#include "reliability_support.h"

using namespace psutest;
using namespace reliability;

namespace {

const std::string pollPrefix = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;";

// rfind with start position 0 can only match at the very beginning, so this is a prefix test: a
// line that holds the poll text further along is not counted, and whatever follows the prefix is
// ignored.
int countPolls(const std::vector<std::string>& lines) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind(pollPrefix, 0) == 0; }));
}

// The rows are filled by position, so a field added in the middle shifts the later values of each
// row; a new one belongs at the end, with a default.
struct FaultCase {
    const char* name;
    std::vector<std::string> simArgs;  // empty with refused
    bool refused = false;              // nobody listens on the port
    std::vector<std::string> lines;    // patterns of log messages that must appear, in this order
    // A positive number is a minimum that the test waits for; 0 is checked as an exact count once
    // the connection has ended.
    int polls = 0;                     // poll lines the supply must see (0: none at all)
    const char* forbidden = nullptr;   // pattern no log message may match
    const char* recordHas = nullptr;   // a line the supply must receive
    bool endsByItself = false;         // the window disconnects on its own
};

const std::vector<FaultCase>& faultCases() {
    static const std::vector<FaultCase> cases = {
        {"refused",
         {},
         true,
         {"^Starting\\.\\.\\.$", "^Connection error:" + std::to_string(ECONNREFUSED) + "$", "^Send error: \\d+\t.+"},
         0,
         nullptr,
         nullptr,
         true},
        {"not DELTA",
         {"--idn", "ACME POWER,X1"},
         false,
         {"^Connected\\.\\.\\.$", "^ACME POWER,X1$", "^No Delta PSU, exiting\\.\\.\\.$"},
         0,
         nullptr,
         nullptr,
         true},
        {"silent",
         {"--silent"},
         false,
         {"^Connected\\.\\.\\.$", "^Supply not identified: no answer to \\*IDN\\? within 2000 ms$"},
         0,
         "^(Recv|Send) error",
         nullptr,
         true},
        {"answers after 1.5 s",
         {"--delay", "1500"},
         false,
         {"^Connected\\.\\.\\.$", "^Running\\.\\.\\.$", "^127\\.0\\.0\\.1$"},
         2,
         "^(Recv|Send) error",
         nullptr,
         false},
        {"answers after 3.5 s",
         {"--delay", "3500"},
         false,
         {"^Connected\\.\\.\\.$", "^Supply not identified: no answer to \\*IDN\\? within 2000 ms$"},
         0,
         "^(Recv|Send) error",
         nullptr,
         true},
        {"answers after 3.5 s once identified",
         {"--delay", "3500", "--delay-from", "3"},
         false,
         {"^Connected\\.\\.\\.$", "^DELTA SIM,.*", "^Answer late or missing: resynchronising with \\*IDN\\?$",
          "^Resynchronised: \\d+ late line\\(s\\) discarded$"},
         0,
         "^(Recv|Send) error",
         nullptr,
         false},
        {"garbage fields",
         {"--garbage"},
         false,
         {"^DELTA SIM,.*", "^Max volt:-320000\\.00 Max_Amp:-320000\\.00$", "^Running\\.\\.\\.$"},
         2,
         "^(Recv|Send) error",
         "stat:oper:shut:prot:cond?",
         false},
        {"reset in the middle of a poll",
         // After the handshake's 11 lines and the set-points the session sends once the limits are known.
         {"--reset-after", "13"},
         false,
         {"^Running\\.\\.\\.$", "^Recv error: " + std::to_string(ECONNRESET) + "\t.+", "^Send error: \\d+\t.+"},
         1,
         nullptr,
         nullptr,
         true},
        {"CR-only line ends",
         {"--line-end", "cr", "--vmax", "42.5", "--imax", "3"},
         false,
         {"^Max volt:42\\.50 Max_Amp:3\\.00$", "^Running\\.\\.\\.$"},
         3,
         "^(Recv|Send) error",
         nullptr,
         false},
        {"LF-only line ends",
         {"--line-end", "lf", "--vmax", "42.5", "--imax", "3"},
         false,
         {"^Max volt:42\\.50 Max_Amp:3\\.00$", "^Running\\.\\.\\.$"},
         3,
         "^(Recv|Send) error",
         nullptr,
         false},
        {"1 MB answer line",
         {"--long-answer", "1048576"},
         false,
         {"^Running\\.\\.\\.$"},
         3,
         "^(Recv|Send) error",
         nullptr,
         false},
        {"endless answer line",
         {"--endless-answer", "12"},
         false,
         {"^Running\\.\\.\\.$",
          "^Recv error: " + std::to_string(EMSGSIZE) + "\tanswer line longer than 1048576 bytes: .+",
          "^Answer late or missing: resynchronising with \\*IDN\\?$"},
         1,
         nullptr,
         nullptr,
         false},
    };
    return cases;
}

// The index of the first message at or after `from` that matches, or -1.
int findFrom(const QStringList& messages, const QRegularExpression& re, int from) {
    // A start at or past the end of the list skips the loop and gives -1, so a caller may pass the
    // index just after the last message.
    for (int i = std::max(from, 0); i < messages.size(); ++i)
        if (re.match(messages[i]).hasMatch()) return i;
    return -1;
}

}  // namespace

class FaultMatrix : public CommWindowTest {};

TEST_F(FaultMatrix, EachFaultIsReportedAndTheNextConnectionPolls) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const long rssStart = rssKb();
    for (const FaultCase& c : faultCases()) {
        SCOPED_TRACE(c.name);
        commtest::action(w, "clearlogmn")->trigger();
        // The simulated supplies start and stop on this thread, waiting for child
        // processes (slow under the sanitizers): outside the watched time.
        std::optional<SimProcess> sim;
        if (!c.refused) sim.emplace(c.simArgs);
        std::optional<SimProcess> healthy(std::in_place);
        GapWatch gaps;
        commtest::hostEdit(w)->setText("127.0.0.1");
        commtest::portEdit(w)->setText(QString::number(c.refused ? closedPort() : sim->port()));
        QTest::mouseClick(commtest::connectButton(w), Qt::LeftButton);

        // The status lines, in order, each within a generous deadline.
        int at = 0;
        for (const std::string& pattern : c.lines) {
            const QRegularExpression re(QString::fromStdString(pattern));
            EXPECT_TRUE(QTest::qWaitFor([&] { return findFrom(messages(), re, at) >= 0; }, 20000))
                << "no log line matching " << pattern << "\nlog:\n"
                << messages().join('\n').toStdString();
            at = findFrom(messages(), re, at) + 1;
        }
        if (c.polls > 0) {
            EXPECT_TRUE(waitForRecord(
                *sim, [&](auto& lines) { return countPolls(lines) >= c.polls; }, 30000));
        }
        if (c.recordHas) {
            EXPECT_TRUE(waitForLine(*sim, c.recordHas, 20000));
        }
        if (c.endsByItself) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return commtest::connectButton(w)->isEnabled(); }, 20000));
        }
        ctx.session->disconnectSupply();
        ASSERT_TRUE(ctx.link->waitForThreads(std::chrono::seconds(30), [] { QCoreApplication::processEvents(); }))
            << "the client thread did not end";
        if (c.forbidden) {
            const QRegularExpression re(QString::fromLatin1(c.forbidden));
            for (const QString& m : messages()) EXPECT_FALSE(re.match(m).hasMatch()) << m.toStdString();
        }
        if (sim && c.polls == 0) {
            EXPECT_EQ(countPolls(sim->lines()), 0);
        }

        // A healthy supply afterwards: connected, polled, ended with its farewell.
        {
            const auto reportsBefore = connectionReports().size();
            connectTo(*healthy);
            EXPECT_TRUE(waitForRecord(
                *healthy, [](auto& lines) { return countPolls(lines) >= 3; }, 20000));
            EXPECT_GT(connectionReports().size(), reportsBefore);
            ctx.session->disconnectSupply();
            ASSERT_TRUE(ctx.link->waitForThreads(std::chrono::seconds(30), [] { QCoreApplication::processEvents(); }));
            EXPECT_TRUE(waitForLine(*healthy, std::string(psu::scpi::farewell)));
        }
        gaps.stop();
        healthy.reset();
        sim.reset();
        const long rss = rssKb();
        std::cout << "[ measured ] " << c.name << ": longest window-thread gap " << gaps.longestGapMs() << " ms over "
                  << gaps.ticks() << " ticks, RSS " << rss / 1024 << " MB (start " << rssStart / 1024 << " MB)\n";
        EXPECT_GT(gaps.ticks(), 20);
        EXPECT_LT(gaps.longestGapMs(), stallBoundMs);
        EXPECT_LT(rss - rssStart, rssGrowthBoundKb);
    }
}
