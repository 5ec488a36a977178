#pragma once
// The farewell for when the program can no longer end in order: a crash, or a
// process exit that skips the client thread's end sequence (the X server gone).
// The client threads publish the socket of each open connection here; sendLastGasp
// then writes the farewell line, prepared at compile time, on every one of them
// using only async-signal-safe calls, and shuts their sending side. These are
// process-wide by necessity: a signal handler reaches nothing else.

namespace psu {

// Client thread: the socket of a connection that is open (after the connect).
void publishFarewellSocket(int fd) noexcept;
// Client thread: before the socket is closed, so its number is never reused
// under the handler.
void withdrawFarewellSocket(int fd) noexcept;

// Client thread, around every send on its socket: nothing may follow the last
// gasp (a poll would switch the user outputs on again), and the last gasp waits
// a moment for a send under way rather than cut into its line.
class FarewellSendPermit {
public:
    explicit FarewellSendPermit(int fd) noexcept;
    ~FarewellSendPermit();
    FarewellSendPermit(const FarewellSendPermit&) = delete;
    FarewellSendPermit& operator=(const FarewellSendPermit&) = delete;
    // False once the last gasp has been sent on this socket.
    explicit operator bool() const noexcept { return allowed_; }

private:
    int slot_ = -1;
    bool allowed_ = true;
};

// Any thread, signal handlers included: the farewell line and CR LF with one
// send(MSG_NOSIGNAL) on each published socket, then shutdown(SHUT_WR). Each
// socket is served once. Returns how many were served.
int sendLastGasp() noexcept;

// The bytes sendLastGasp writes.
const char* lastGaspBytes() noexcept;
unsigned long lastGaspSize() noexcept;

}  // namespace psu
