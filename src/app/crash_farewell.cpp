#include "app/crash_farewell.h"

#include <signal.h>

#include <array>
#include <cstdlib>
#include <iterator>

#include "link/last_gasp.h"

namespace psu {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The actions that were there before ours, by signal number; written once before
// the handlers are installed, only read afterwards.
std::array<struct sigaction, NSIG> previousActions{};

// A stack overflow leaves no stack for the handler on the main thread.
alignas(16) char alternateStack[64 * 1024];

void onFatalSignal(int sig, siginfo_t* info, void*) {
    sendLastGasp();
    struct sigaction previous = previousActions[static_cast<std::size_t>(sig)];
    if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
    ::sigaction(sig, &previous, nullptr);
    // A fault comes back by itself when the instruction runs again; a signal that
    // was sent (kill, raise, abort) is sent again, and arrives once this returns.
    if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

void onExit() { sendLastGasp(); }

}  // namespace

void installCrashFarewell() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ours{};
        ours.ss_sp = alternateStack;
        ours.ss_size = sizeof alternateStack;
        ::sigaltstack(&ours, nullptr);
    }

    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    // Reset on entry: a fault inside the handler ends the process at once.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int sig : fatalSignals) {
        ::sigaction(sig, nullptr, &previousActions[static_cast<std::size_t>(sig)]);
        ::sigaction(sig, &sa, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
    std::atexit(onExit);
}

}  // namespace psu
