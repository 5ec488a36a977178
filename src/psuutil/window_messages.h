#pragma once
// The two private window messages and the port through which the device link and
// the UDP listener reach the windows. A "window handle" is a registered receiver;
// while a window does not exist its receiver is null and messages to it go nowhere.

#include <cstdint>
#include <functional>

namespace psu {

constexpr int WM_FRONTP = 1029;   // to the front panel
constexpr int WM_PSUCOMF = 1031;  // to the communication window

enum class Wnd { Frontp, Comm };

// WM_PSUCOMF codes (communication window).
namespace comm {
constexpr int connect = 1;
constexpr int uncheckDetailed = 2;
constexpr int disconnect = 3;
constexpr int resetRunSeconds = 50;
constexpr int queueSetpoints = 101;
constexpr int queueUout = 102;
constexpr int queueProtRead = 103;
constexpr int logPendingStatus = 201;
constexpr int showIdentity = 202;  // a label shows psuIdn (lParam 1) or psuPud (lParam 2); sent in the handshake's synchronised step
constexpr int supplyAccepted = 203;  // the handshake accepted the supply; lParam names the client thread
constexpr int udpReport = 210;
constexpr std::intptr_t identityIdn = 1;
constexpr std::intptr_t identityPud = 2;
}  // namespace comm

// WM_FRONTP codes (front panel).
namespace frontp {
constexpr int pollDone = 0;
constexpr int connectionStarted = 1;
constexpr int connectionEnded = 2;
constexpr int limitsKnown = 101;
constexpr int measurementReport = 102;
}  // namespace frontp

// Mailbox command codes (cmdCode).
namespace cmd {
constexpr int poll = 0;
constexpr int sendText = 1;
constexpr int recvDiscard = 2;
constexpr int sendAndLog = 3;
constexpr int detailedOn = 4;
constexpr int detailedOff = 5;
constexpr int pulseBurst = 6;
constexpr int pulsingOn = 7;
constexpr int pulsingOff = 8;
constexpr int protRead = 9;
constexpr int idle = 99;
}  // namespace cmd

// Something that handles window messages: one per window.
class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    virtual void handleMessage(int code, std::intptr_t lParam) = 0;
};

// How threads and windows reach the windows.
class MessagePort {
public:
    virtual ~MessagePort() = default;
    // Queue a message to the window thread (any thread). Delivered in the order
    // posted; dropped when the target window does not exist at delivery.
    virtual void post(Wnd target, int code, std::intptr_t lParam) = 0;
    // Handle a message now (window thread only); nothing when the target is null.
    virtual void send(Wnd target, int code, std::intptr_t lParam) = 0;
    // Run fn on the window thread and return once it has run (worker threads only).
    // After shutdown it returns at once without running fn.
    virtual void synchronize(const std::function<void()>& fn) = 0;
};

}  // namespace psu
