#pragma once
// How a client thread reaches the session (the session's own plumbing, not for
// the windows). Every report is handled on the session's thread: the queued ones
// in the order made, without making the thread wait; a synchronised step runs
// there while the client thread waits. Nothing here ever waits for the window
// thread, so a stuck window cannot hold up a connection, a reconnect or a farewell.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "link/link_reports.h"
#include "session/supply_session.h"

namespace psu {

// The client threads hold the reports and may outlive the session: they reach it
// only through this, which the session clears when it goes or leaves the link.
struct SessionGuard {
    // A synchronised step on its way to the session's thread.
    struct Step {
        enum class State { pending, running, done, cancelled };
        std::function<void()> run;
        State state = State::pending;
        std::condition_variable changed;
    };

    std::mutex lock;
    SupplySession* session = nullptr;
    std::vector<std::shared_ptr<Step>> waiting;  // under lock

    // No report reaches the session from now on; steps not yet begun are let go
    // without running (one already running is finished first).
    void detach();
    // On the session's thread.
    void run(const std::shared_ptr<Step>& step);
};

class SupplySession::Reports : public LinkReports {
public:
    explicit Reports(std::shared_ptr<SessionGuard> guard) : guard_(std::move(guard)) {}

    void synchronize(const std::function<void()>& step) override;

    // Made inside a synchronised step, so already on the session's thread.
    void statusPending() override;
    void identityRead(IdentityField field) override;
    void supplyRefused(const SupplyClientThread* thread, const std::string& answered) override;
    void supplyMismatch(const SupplyClientThread* thread, const std::string& answered) override;
    void settingsReadBack(const SupplyClientThread* thread, const std::string& answer) override;

    // Queued onto the session's thread.
    void disconnectWanted() override;
    void limitsKnown() override;
    void supplyAccepted(const SupplyClientThread* thread) override;
    void linkLost(const SupplyClientThread* thread, bool ending) override;
    void linkRestored(const SupplyClientThread* thread) override;
    void protectionTripped() override;
    void measurementsReady(int msSinceLast) override;
    void pollTimed(int msSinceLastPoll) override;

private:
    // The session, while there is one.
    SupplySession* session();
    // Queued onto the session's thread, in the order made; never waits for it.
    template <typename F>
    void toSession(F f);

    std::shared_ptr<SessionGuard> guard_;
};

}  // namespace psu
