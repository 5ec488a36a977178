#pragma once
// What a connection's client thread tells the owner of the link. The thread calls
// these on its own thread. Queued reports reach the owner's thread in the order
// made and never make the thread wait; synchronised ones are made inside
// synchronize(), where the owner's thread runs them while the client thread waits.

#include <functional>
#include <string>

namespace psu {

class SupplyClientThread;

// Which of the supply's texts the handshake has just read into DeviceValues.
enum class IdentityField { identity, userData };

class LinkReports {
public:
    virtual ~LinkReports() = default;

    // Runs step on the owner's thread and returns once it has run. After the owner
    // has shut down it returns at once without running it, so a thread that
    // outlives its owner never hangs.
    virtual void synchronize(const std::function<void()>& step) = 0;

    // Synchronised: status lines wait in LinkState::pendingStatus to be logged.
    virtual void statusPending() = 0;
    // Synchronised: the identity or the user data has been read.
    virtual void identityRead(IdentityField field) = 0;
    // Synchronised: the supply that answered is not one we drive (no "DELTA" in
    // answered); disconnectWanted follows.
    virtual void supplyRefused(const SupplyClientThread* thread, const std::string& answered) = 0;
    // Synchronised: a resume found another supply than the run's (answered). Nothing
    // has been switched on it and the thread ends without a farewell; the owner
    // stops the run and the tries.
    virtual void supplyMismatch(const SupplyClientThread* thread, const std::string& answered) = 0;
    // Synchronised: a resume found the run's supply; answer holds what it held
    // ("sour:volt?;sour:curr?;outp?") before the run's set-points go out.
    virtual void settingsReadBack(const SupplyClientThread* thread, const std::string& answer) = 0;

    // Queued: this connection cannot go on; the owner disconnects it.
    virtual void disconnectWanted() = 0;
    // Queued: the supply's voltage and current limits are in LinkState.
    virtual void limitsKnown() = 0;
    // Queued: the handshake accepted the supply.
    virtual void supplyAccepted(const SupplyClientThread* thread) = 0;
    // Queued: the link is lost. Ending: the thread ends itself so that a new
    // connection can be tried; otherwise it goes on as without reconnecting.
    virtual void linkLost(const SupplyClientThread* thread, bool ending) = 0;
    // Queued: a poll was answered again after a loss.
    virtual void linkRestored(const SupplyClientThread* thread) = 0;
    // Queued: the shutdown condition shows a tripped protection; its reason is worth a read.
    virtual void protectionTripped() = 0;
    // Queued: new measurements, msSinceLast after the previous such report (over 100 ms).
    virtual void measurementsReady(int msSinceLast) = 0;
    // Queued: a poll ended msSinceLastPoll after the one before; for the poll-time display.
    virtual void pollTimed(int msSinceLastPoll) = 0;
};

}  // namespace psu
