// However the real program ends while it polls the supply, the supply's record
// ends with the farewell (output off, local control, user outputs off): a closed
// terminal, SIGQUIT, a display that goes away, an end during a slow handshake,
// and a crash.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>

#include "e2e/virtual_display.h"
#include "program_support.h"
#include "reliability_support.h"

using namespace reliability;
using psutest::SimProcess;

namespace {

// No core files from the crashes this test asks for; the program inherits the limit.
class NoCoreFiles {
public:
    NoCoreFiles() {
        ::getrlimit(RLIMIT_CORE, &saved_);
        const rlimit none{0, saved_.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &saved_); }

private:
    rlimit saved_{};
};

}  // namespace

TEST(ProgramEnd, HangupAndQuitEndInOrderWithTheFarewell) {
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGHUP, 0}, {SIGQUIT, 131}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        SimProcess sim;
        e2e::ProgramChild child;
        startPolling(child, sim, 3);
        signalWhenHandled(child, c.signal);
        ASSERT_TRUE(child.process.waitForFinished(20000));
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.process.exitCode(), c.exitCode);
        expectFarewellLast(sim);
    }
}

TEST(ProgramEnd, TheDisplayGoingAwayStillSaysFarewell) {
    e2e::Xvfb x("800x600x24");
    if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not be started";
    SimProcess sim;
    e2e::ProgramChild child;
    startPolling(child, sim, 3, x.programEnvironment());

    x.stop();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    // Qt ends the program itself: "The X11 connection broke", exit(1).
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(child.process.exitCode(), 0) << child.errorText().toStdString();
    expectFarewellLast(sim);
}

TEST(ProgramEnd, AnEndDuringASlowHandshakeWaitsForTheStepAndSaysFarewell) {
    // The identity in time, every later answer 1.9 s late.
    SimProcess sim({"--delay", "1900", "--delay-from", "3"});
    e2e::ProgramChild child;
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c"});
    const std::string remote(psu::scpi::remote);
    ASSERT_TRUE(sim.waitForLine(remote, std::chrono::seconds(60))) << child.errorText().toStdString();
    QElapsedTimer ending;
    ending.start();
    signalWhenHandled(child, SIGTERM);
    ASSERT_TRUE(child.process.waitForFinished(30000));
    // The step under way and the farewell's own answer: two late answers, not the whole handshake.
    EXPECT_LT(ending.elapsed(), 4 * 1900);
    EXPECT_EQ(child.process.exitCode(), 0);
    const auto lines = sim.lines();
    const auto at = std::find(lines.begin(), lines.end(), remote);
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), farewell);  // no further handshake step
    expectFarewellLast(sim);
}

TEST(ProgramEnd, ACrashStillSaysFarewellAndKeepsItsSignal) {
    NoCoreFiles noCores;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(sig);
        SimProcess sim;
        e2e::ProgramChild child;
        startPolling(child, sim, 3);
        signalWhenHandled(child, sig);
        ASSERT_TRUE(child.process.waitForFinished(20000));
        expectFarewellLast(sim);
        const bool killedBySignal =
            child.process.exitStatus() == QProcess::CrashExit && child.process.exitCode() == sig;
        // The address sanitizer reports these itself, and exits.
        const bool sanitizerReport = underAsan && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE) &&
                                     child.process.exitStatus() == QProcess::NormalExit &&
                                     child.process.exitCode() != 0;
        EXPECT_TRUE(killedBySignal || sanitizerReport)
            << "status " << child.process.exitStatus() << ", code " << child.process.exitCode();
    }
}
