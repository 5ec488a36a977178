// The last gasp: a child with an open connection (one end of a socket pair) dies
// by a real fault, an abort or an exit past its end sequence; the other end must
// receive the farewell line, and the child must still die the way it would have.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "app/crash_farewell.h"
#include "link/last_gasp.h"
#include "link/scpi_text.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAsan = true;
#else
constexpr bool underAsan = false;
#endif

struct Death {
    std::string received;  // what the peer read until the end of the stream
    int status = 0;        // as waitpid gives it
};

Death dieInChild(const std::function<void()>& fault) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(sv[0]);
        const rlimit noCore{0, 0};  // a test leaves no core files behind
        ::setrlimit(RLIMIT_CORE, &noCore);
        psu::publishFarewellSocket(sv[1]);
        psu::installCrashFarewell();
        fault();
        ::_exit(99);  // the fault did not end the child
    }
    ::close(sv[1]);
    Death death;
    char buffer[256];
    for (;;) {
        pollfd p{sv[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break;  // a child that hangs fails the test below
        const ssize_t n = ::read(sv[0], buffer, sizeof buffer);
        if (n <= 0) break;
        death.received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(sv[0]);
    // The farewell's shutdown ends the stream before the child has finished dying.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &death.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);  // hangs: fails below with status SIGKILL
            ::waitpid(pid, &death.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return death;
}

void writeToPage0() {
    volatile int* volatile address = reinterpret_cast<int*>(16);
    *address = 1;
}

}  // namespace

TEST(CrashFarewell, EveryFatalEndSendsTheFarewellAndKeepsItsCourse) {
    const std::string farewell = std::string(psu::scpi::farewell) + "\r\n";
    const struct {
        const char* name;
        std::function<void()> fault;
        int signal;  // 0: an exit
    } cases[] = {
        {"write to an unmapped page", writeToPage0, SIGSEGV},
        {"SIGSEGV sent by another process", [] { ::kill(::getpid(), SIGSEGV); }, SIGSEGV},
        {"abort", [] { std::abort(); }, SIGABRT},
        {"std::terminate", [] { std::terminate(); }, SIGABRT},
        {"bad_alloc nobody catches, in a worker thread", [] { std::thread([] { throw std::bad_alloc(); }).join(); },
         SIGABRT},
        {"SIGBUS", [] { ::raise(SIGBUS); }, SIGBUS},
        {"SIGFPE", [] { ::raise(SIGFPE); }, SIGFPE},
        {"illegal instruction", [] { __builtin_trap(); }, SIGILL},
        {"exit past the end sequence (the X server gone)", [] { std::exit(1); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Death death = dieInChild(c.fault);
        EXPECT_EQ(death.received, farewell);
        if (c.signal == 0) {
            EXPECT_TRUE(WIFEXITED(death.status)) << death.status;
            continue;
        }
        // The address sanitizer reports faults itself and then exits.
        const bool sanitizerReport = underAsan && (c.signal == SIGSEGV || c.signal == SIGBUS || c.signal == SIGFPE) &&
                                     WIFEXITED(death.status) && WEXITSTATUS(death.status) != 0;
        EXPECT_TRUE((WIFSIGNALED(death.status) && WTERMSIG(death.status) == c.signal) || sanitizerReport)
            << "status " << death.status;
    }
}

TEST(CrashFarewell, NoOpenConnectionNothingToSay) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    psu::publishFarewellSocket(sv[1]);
    psu::withdrawFarewellSocket(sv[1]);
    EXPECT_EQ(psu::sendLastGasp(), 0);
    char byte = 0;
    EXPECT_EQ(::recv(sv[0], &byte, 1, MSG_DONTWAIT), -1);  // nothing was written
    ::close(sv[0]);
    ::close(sv[1]);
}
