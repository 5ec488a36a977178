#pragma once
// SIGTERM, SIGINT, SIGHUP (the terminal that started the program went away) and
// SIGQUIT end the program in order, so the supply gets its farewell, and the
// end never depends on the window thread: the handler only writes the signal's
// number as a byte into a socket pair, and a thread of its own reads it. That
// thread asks the window thread to close, and watches:
//   - the window thread has not taken up the close within Limits::takeUp (it is
//     stuck): the fallback runs;
//   - it has, but the program has not ended within Limits::orderlyEnd of that
//     moment: the fallback runs.
// The default fallback writes the farewell on every open connection (the crash
// path's last gasp) and ends the process with 128 + the signal's number. A later
// signal while the watch runs does not restart it.

#include <QObject>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

namespace psu {

// The farewell on every open connection, then _exit(128 + sig): no exit
// handlers, no core dump. Any thread.
[[noreturn]] void endWithoutTheWindowThread(int sig) noexcept;

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        // From the signal until the window thread takes up the close.
        std::chrono::milliseconds takeUp{2000};
        // From that moment until the program has ended (this object is gone).
        std::chrono::milliseconds orderlyEnd{4500};
    };
    using Fallback = std::function<void(int sig)>;

    // Window thread. Only one may exist at a time. onSignal runs on the window
    // thread, once, for the first signal; the fallback on the watching thread.
    TerminationSignals(std::function<void()> onSignal, Limits limits, Fallback fallback = endWithoutTheWindowThread,
                       QObject* parent = nullptr);
    // Ends the watch: the program has ended in order.
    ~TerminationSignals() override;

    bool installed() const { return watcher_.joinable(); }
    // The last of the signals that arrived; 0 before any.
    int lastSignal() const { return lastSignal_.load(); }

    // The signals handled here.
    static constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

private:
    void watch();
    void takeUpClose();

    std::function<void()> onSignal_;
    const Limits limits_;
    const Fallback fallback_;
    int fds_[2] = {-1, -1};
    std::atomic<int> lastSignal_{0};
    std::mutex takeUpLock_;
    std::optional<Clock::time_point> takenUpAt_;
    struct sigaction old_[std::size(handled)]{};
    std::thread watcher_;
};

}  // namespace psu
