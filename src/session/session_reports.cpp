// The client thread's reports, each handed to the session on the session's thread.

#include "session/session_reports.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>

namespace psu {

// Clearing the pointer and cancelling happen under one hold of the lock, so a step is either in
// the list and dealt with here, or finds no session in synchronize. A running step keeps its
// state, and its client thread goes on waiting until run marks it done.
void SessionGuard::detach() {
    std::lock_guard<std::mutex> g(lock);
    session = nullptr;
    for (const auto& step : waiting) {
        if (step->state == Step::State::pending) step->state = Step::State::cancelled;
        step->changed.notify_all();
    }
}

void SessionGuard::run(const std::shared_ptr<Step>& step) {
    {
        std::lock_guard<std::mutex> g(lock);
        // The client thread of a cancelled step has stopped waiting, so whatever the step refers
        // to on that thread's stack may be gone; it must not run any more.
        if (step->state != Step::State::pending) return;
        step->state = Step::State::running;
    }
    // Run without the guard's lock: reports made inside the step call session(), which takes this
    // same non-recursive mutex and would deadlock.
    step->run();
    std::lock_guard<std::mutex> g(lock);
    step->state = Step::State::done;
    step->changed.notify_all();
}

// The lock is released on return, so the pointer is good only inside a synchronised step; reports
// made elsewhere go through toSession.
SupplySession* SupplySession::Reports::session() {
    std::lock_guard<std::mutex> g(guard_->lock);
    return guard_->session;
}

template <typename F>
void SupplySession::Reports::toSession(F f) {
    // Held until the call is posted, so that detach, and the destructor behind it, cannot come
    // between the test and the use of s.
    std::lock_guard<std::mutex> g(guard_->lock);
    SupplySession* s = guard_->session;
    if (!s) return;
    QMetaObject::invokeMethod(
        s, [s, f] { f(*s); }, Qt::QueuedConnection);
}

// The step is registered, posted and waited for under one lock, which only the wait gives up. The
// session's thread therefore cannot finish it, nor detach cancel it, before the wait is ready to
// notice.
void SupplySession::Reports::synchronize(const std::function<void()>& step) {
    auto waiting = std::make_shared<SessionGuard::Step>();
    waiting->run = step;
    std::unique_lock<std::mutex> g(guard_->lock);
    SupplySession* s = guard_->session;
    // Without a session the step is dropped and the caller returns at once, with no sign that it
    // did not run.
    if (!s) return;
    // Made on the session's thread itself (a test playing the link there): run at once.
    if (QThread::currentThread() == s->thread()) {
        // Queuing here would wait for the very thread that has to run the step. The lock goes
        // first because the step's reports take it again.
        g.unlock();
        step();
        return;
    }
    guard_->waiting.push_back(waiting);
    // The guard and the step are captured as shared pointers, so the call does not depend on this
    // Reports object or on the waiting stack frame.
    QMetaObject::invokeMethod(
        s, [guard = guard_, waiting] { guard->run(waiting); }, Qt::QueuedConnection);
    using State = SessionGuard::Step::State;
    // The state is tested again after each wake-up, so a spurious one, or detach's notice to a
    // running step, does not end the wait early.
    waiting->changed.wait(g, [&] { return waiting->state == State::done || waiting->state == State::cancelled; });
    auto& all = guard_->waiting;
    // Removed by pointer, as other client threads may have steps of their own in the list.
    all.erase(std::remove(all.begin(), all.end(), waiting), all.end());
}

// A step runs on the session's thread while the session exists (its destructor
// and detachFromLink clear the guard first, and a step under way holds up the
// end of that thread), so the session found here stays for the step's length.

void SupplySession::Reports::statusPending() {
    if (SupplySession* s = session()) s->logPendingStatus();
}

void SupplySession::Reports::identityRead(IdentityField field) {
    if (SupplySession* s = session()) s->onIdentityRead(field);
}

void SupplySession::Reports::supplyRefused(const SupplyClientThread* thread, const std::string& answered) {
    if (SupplySession* s = session()) s->onSupplyRefused(thread, answered);
}

void SupplySession::Reports::supplyMismatch(const SupplyClientThread* thread, const std::string& answered) {
    if (SupplySession* s = session()) s->onSupplyMismatch(thread, answered);
}

void SupplySession::Reports::settingsReadBack(const SupplyClientThread* thread, const std::string& answer) {
    if (SupplySession* s = session()) s->onSettingsReadBack(thread, answer);
}

void SupplySession::Reports::disconnectWanted() {
    toSession([](SupplySession& s) { s.disconnectSupply(); });
}

void SupplySession::Reports::limitsKnown() {
    toSession([](SupplySession& s) { s.applyLimits(); });
}

void SupplySession::Reports::supplyAccepted(const SupplyClientThread* thread) {
    // The thread pointer is only passed along, not dereferenced here; the handler runs later and
    // is told which client thread reported.
    toSession([thread](SupplySession& s) { s.onSupplyAccepted(thread); });
}

void SupplySession::Reports::linkLost(const SupplyClientThread* thread, bool ending) {
    toSession([thread, ending](SupplySession& s) { s.onLinkLost(thread, ending); });
}

void SupplySession::Reports::linkRestored(const SupplyClientThread* thread) {
    toSession([thread](SupplySession& s) { s.onLinkRestored(thread); });
}

void SupplySession::Reports::protectionTripped() {
    toSession([](SupplySession& s) { s.readProtectionStatus(); });
}

void SupplySession::Reports::measurementsReady(int msSinceLast) {
    // Both kinds of report make a full pass; true also lets the pass announce a delivery, while
    // false stores the time as the poll time.
    toSession([msSinceLast](SupplySession& s) { s.handlePass(true, msSinceLast); });
}

void SupplySession::Reports::pollTimed(int msSinceLastPoll) {
    toSession([msSinceLastPoll](SupplySession& s) { s.handlePass(false, msSinceLastPoll); });
}

}  // namespace psu
