#include "app/termination_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace psu {

namespace {

// A signal handler reaches nothing but what is static; this is the write end.
volatile std::sig_atomic_t signalWriteFd = -1;

void onTerminationSignal(int sig) {
    const int savedErrno = errno;
    const int fd = signalWriteFd;
    if (fd >= 0) {
        const char byte = static_cast<char>(sig);
        // Non-blocking: a full pipe means a byte is waiting already.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) {
        fds_[0] = fds_[1] = -1;
        return;  // the default actions stay
    }
    signalWriteFd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);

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
    if (!notifier_) return;
    for (std::size_t i = 0; i < std::size(handled); ++i) ::sigaction(handled[i], &old_[i], nullptr);
    signalWriteFd = -1;
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TerminationSignals::readSignals() {
    char buffer[64];
    ssize_t n = 0;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) lastSignal_ = static_cast<unsigned char>(buffer[n - 1]);
    if (onSignal_) onSignal_();
}

}  // namespace psu
