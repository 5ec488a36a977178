#pragma once
// SIGTERM and SIGINT brought back onto the window thread: the handler only
// writes a byte into a socket pair, and a notifier on the other end runs the
// reaction between two events of the loop.

#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace psu {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Window thread. Only one may exist at a time.
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool installed() const { return notifier_ != nullptr; }

private:
    void readSignals();

    std::function<void()> onSignal_;
    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
};

}  // namespace psu
