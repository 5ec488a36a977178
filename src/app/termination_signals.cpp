#include "app/termination_signals.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "link/last_gasp.h"

namespace psu {

namespace {

// A signal handler reaches nothing but what is static; this is the write end.
volatile std::sig_atomic_t signalWriteFd = -1;

void onTerminationSignal(int sig) {
    const int savedErrno = errno;
    const int fd = signalWriteFd;
    if (fd >= 0) {
        const char byte = static_cast<char>(sig);
        // Non-blocking: a full pipe means a byte is waiting already. No SIGPIPE
        // once the reading side has been shut at the end.
        [[maybe_unused]] const ssize_t n = ::send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    errno = savedErrno;
}

// Sent by the window thread when it takes up the close; no signal has number 0.
constexpr char takenUpByte = 0;

int msUntil(TerminationSignals::Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TerminationSignals::Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

}  // namespace

void endWithoutTheWindowThread(int sig) noexcept {
    // The supply first; the note after it, with a plain write (stderr's lock may
    // be held by the stuck thread).
    sendLastGasp();
    static constexpr char note[] =
        "zarnpsu: no orderly end in time after the signal; the supply got its farewell from the signal thread\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, note, sizeof note - 1);
    ::_exit(128 + sig);
}

TerminationSignals::TerminationSignals(std::function<void()> onSignal, Limits limits, Fallback fallback,
                                       QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)), limits_(limits), fallback_(std::move(fallback)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) {
        fds_[0] = fds_[1] = -1;
        return;  // the default actions stay
    }
    signalWriteFd = fds_[1];
    // A thread reads the pipe, not the window thread, which may be stuck. The
    // signals are not blocked for sigwait or a signalfd instead: every child
    // process (the file manager that opens the data folder, say) would inherit
    // the blocked mask and could then not be ended by them.
    watcher_ = std::thread([this] { watch(); });

    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        ::sigaction(handled[i], &sa, &old_[i]);
        // A signal ignored from the start stays ignored (nohup, a background job).
        if (old_[i].sa_handler == SIG_IGN) ::sigaction(handled[i], &old_[i], nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    if (!watcher_.joinable()) return;
    for (std::size_t i = 0; i < std::size(handled); ++i) ::sigaction(handled[i], &old_[i], nullptr);
    signalWriteFd = -1;
    // The end of the stream ends the watch; a fallback under way ends the process instead.
    ::shutdown(fds_[1], SHUT_WR);
    watcher_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TerminationSignals::watch() {
    std::optional<Clock::time_point> deadline;
    bool orderlyEndWatched = false;
    for (;;) {
        pollfd p{fds_[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, deadline ? msUntil(*deadline) : -1);
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0) {
            char buffer[64];
            ssize_t n = 0;
            while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0)
                for (ssize_t i = 0; i < n; ++i)
                    if (buffer[i] != takenUpByte) lastSignal_ = static_cast<unsigned char>(buffer[i]);
            if (n == 0) return;  // shut at the end
            // The first signal starts the watch and asks for the close; a later one
            // changes the exit status only.
            if (!deadline && lastSignal_ != 0) {
                deadline = Clock::now() + limits_.takeUp;
                QMetaObject::invokeMethod(
                    this, [this] { takeUpClose(); }, Qt::QueuedConnection);
            }
        }
        if (deadline && !orderlyEndWatched) {
            std::lock_guard<std::mutex> lock(takeUpLock_);
            if (takenUpAt_) {
                // The window thread is alive: from then on the orderly end has its own bound.
                orderlyEndWatched = true;
                deadline = *takenUpAt_ + limits_.orderlyEnd;
            }
        }
        if (deadline && Clock::now() >= *deadline) {
            fallback_(lastSignal_);
            return;
        }
    }
}

void TerminationSignals::takeUpClose() {
    {
        std::lock_guard<std::mutex> lock(takeUpLock_);
        takenUpAt_ = Clock::now();
    }
    // Wakes the watch, which now counts the orderly end's bound.
    const char byte = takenUpByte;
    [[maybe_unused]] const ssize_t n = ::send(fds_[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (onSignal_) onSignal_();
}

}  // namespace psu
