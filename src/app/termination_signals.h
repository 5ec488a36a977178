#pragma once
// SIGTERM, SIGINT, SIGHUP (the terminal that started the program went away) and
// SIGQUIT brought back onto the window thread: the handler only writes the
// signal's number as a byte into a socket pair, and a notifier on the other end
// runs the reaction between two events of the loop. All four end the program in
// order, so the supply gets its farewell.

#include <QObject>
#include <csignal>
#include <functional>
#include <iterator>

class QSocketNotifier;

namespace psu {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Window thread. Only one may exist at a time.
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool installed() const { return notifier_ != nullptr; }
    // The last of the signals that arrived; 0 before any.
    int lastSignal() const { return lastSignal_; }

    // The signals handled here.
    static constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

private:
    void readSignals();

    std::function<void()> onSignal_;
    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    int lastSignal_ = 0;
    struct sigaction old_[std::size(handled)] {};
};

}  // namespace psu
