// The termination signals' own thread: it asks the window thread (here the
// test's main thread) to close, and runs the fallback itself when that thread
// is stuck or the orderly end overruns its bound. Real signals, raised in this
// process; the real fallback in forked children.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/termination_signals.h"
#include "link/last_gasp.h"
#include "link/scpi_text.h"

using psu::TerminationSignals;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// What the termination signals did: the close requests on the window thread,
// and the fallbacks with their signal and time.
class Observed {
public:
    struct Fallback {
        int sig;
        Clock::time_point at;
    };

    TerminationSignals::Fallback fallback() {
        return [this](int sig) {
            std::lock_guard<std::mutex> lock(lock_);
            fallbacks_.push_back({sig, Clock::now()});
            changed_.notify_all();
        };
    }
    std::function<void()> closeRequest() {
        return [this] {
            ++closeRequests;
            if (QThread::currentThread() != qApp->thread()) closeOffTheWindowThread = true;
        };
    }

    // Blocks the calling thread, the window thread of these tests, as a stuck
    // one: no event is handled meanwhile.
    std::optional<Fallback> waitForFallback(std::chrono::milliseconds timeout = 30s) {
        std::unique_lock<std::mutex> lock(lock_);
        if (!changed_.wait_for(lock, timeout, [this] { return !fallbacks_.empty(); })) return std::nullopt;
        return fallbacks_.front();
    }
    std::size_t fallbackCount() {
        std::lock_guard<std::mutex> lock(lock_);
        return fallbacks_.size();
    }

    std::atomic<int> closeRequests{0};
    std::atomic<bool> closeOffTheWindowThread{false};

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Fallback> fallbacks_;
};

// A stuck window thread, for a while.
void stickFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace

TEST(TerminationSignals, EachSignalAsksTheWindowThreadToCloseOnceAndAnEndInTimeNeedsNoFallback) {
    for (int sig : TerminationSignals::handled) {
        SCOPED_TRACE(sig);
        Observed seen;
        {
            TerminationSignals termination(seen.closeRequest(), {10s, 10s}, seen.fallback());
            ASSERT_TRUE(termination.installed());
            EXPECT_EQ(termination.lastSignal(), 0);
            ::raise(sig);
            ASSERT_TRUE(QTest::qWaitFor([&] { return seen.closeRequests > 0; }, 30000));
            EXPECT_EQ(termination.lastSignal(), sig);
            // Another signal while the close is under way: it is noted, not asked again.
            const int other = sig == SIGTERM ? SIGINT : SIGTERM;
            ::raise(other);
            ASSERT_TRUE(QTest::qWaitFor([&] { return termination.lastSignal() == other; }, 30000));
            QCoreApplication::processEvents();
        }
        // The program ended in order: the watch is over without a fallback.
        EXPECT_EQ(seen.closeRequests, 1);
        EXPECT_FALSE(seen.closeOffTheWindowThread);
        EXPECT_EQ(seen.fallbackCount(), 0u);
    }
}

TEST(TerminationSignals, AStuckWindowThreadGetsTheFallbackOnceTheTakeUpLimitHasPassed) {
    Observed seen;
    TerminationSignals termination(seen.closeRequest(), {300ms, 10s}, seen.fallback());
    const auto signalled = Clock::now();
    ::raise(SIGTERM);
    const auto fallback = seen.waitForFallback();
    ASSERT_TRUE(fallback) << "no fallback for a window thread that never took up the close";
    EXPECT_EQ(fallback->sig, SIGTERM);
    EXPECT_GE(fallback->at - signalled, 300ms);
    EXPECT_EQ(seen.closeRequests, 0);
}

TEST(TerminationSignals, OnceTakenUpTheOrderlyEndHasItsOwnBoundFromThatMoment) {
    Observed seen;
    // The take-up limit is far: the orderly end's bound, counted from the
    // take-up, ends first.
    TerminationSignals termination(seen.closeRequest(), {5s, 1000ms}, seen.fallback());
    const auto signalled = Clock::now();
    ::raise(SIGINT);
    // Late, but within the take-up limit.
    stickFor(200ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.closeRequests > 0; }, 30000));
    // Then the orderly end hangs.
    const auto fallback = seen.waitForFallback();
    ASSERT_TRUE(fallback) << "no fallback for an orderly end that never finished";
    EXPECT_EQ(fallback->sig, SIGINT);
    // From the take-up (200 ms or more after the signal), not from the signal.
    EXPECT_GE(fallback->at - signalled, 1200ms);
    EXPECT_EQ(seen.fallbackCount(), 1u);
}

TEST(TerminationSignals, ALaterSignalDoesNotRestartTheWatchAndGivesTheExitStatus) {
    Observed seen;
    TerminationSignals termination(seen.closeRequest(), {3000ms, 10s}, seen.fallback());
    ::raise(SIGTERM);
    stickFor(1500ms);
    const auto second = Clock::now();
    ::raise(SIGHUP);
    const auto fallback = seen.waitForFallback();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->sig, SIGHUP);
    // Restarted, the watch would wait the whole limit from the second signal.
    EXPECT_LT(fallback->at - second, 3000ms);
    // Both signals came long before this: one close request was queued, not two.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.closeRequests, 1);
    EXPECT_EQ(seen.fallbackCount(), 1u);
}

// The real fallback in a child whose window thread never looks at its events:
// the farewell on the open connection, then the exit status a shell shows for
// the signal, and no core dump.
TEST(TerminationSignals, TheFallbackSaysFarewellAndEndsWithTheSignalsStatus) {
    const std::string farewell = std::string(psu::scpi::farewell) + "\r\n";
    for (int sig : TerminationSignals::handled) {
        SCOPED_TRACE(sig);
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(sv[0]);
            psu::publishFarewellSocket(sv[1]);
            TerminationSignals termination([] {}, {100ms, 100ms});
            ::raise(sig);
            for (int i = 0; i < 300; ++i) stickFor(100ms);
            ::_exit(99);  // no fallback came
        }
        ::close(sv[1]);
        std::string received;
        char buffer[256];
        for (;;) {
            pollfd p{sv[0], POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) break;
            const ssize_t n = ::read(sv[0], buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(sv[0]);
        int status = 0;
        const auto deadline = Clock::now() + 60s;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid, SIGKILL);  // hangs: fails below
                ::waitpid(pid, &status, 0);
                break;
            }
            stickFor(5ms);
        }
        EXPECT_EQ(received, farewell);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    }
}
