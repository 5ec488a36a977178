#pragma once
// The two private window messages and the port through which the device link and
// the UDP listener reach the windows (through the adapters that turn their typed
// reports into messages). A "window handle" is a registered receiver;
// while a window does not exist its receiver is null and messages to it go nowhere.

#include <cstdint>
#include <functional>
#include <string>

namespace psu {

enum class WindowId { FrontPanel, Comm };

// Codes of the messages to the communication window.
namespace comm {
enum Code : int {
    connect = 1,
    uncheckDetailed = 2,
    disconnect = 3,
    resetRunSeconds = 50,
    queueSetpoints = 101,
    queueUout = 102,
    queueProtRead = 103,
    logPendingStatus = 201,
    showIdentity =
        202,  // a label shows identity (lParam 1) or userData (lParam 2); sent in the handshake's synchronised step
    supplyAccepted = 203,  // the handshake accepted the supply; lParam names the client thread
    udpReport = 210,
    // From the client thread (lParam names it). Lost: the link is lost and the
    // thread goes on as without reconnecting. Lost, ending: the thread ends itself
    // so that a new connection can be tried. Restored: a poll was answered again.
    linkLost = 204,
    linkLostEnding = 205,
    linkRestored = 206,
    // Sent from the client thread's synchronised steps; lParam points to a ThreadText.
    // Refused: the supply has no "DELTA" in its identity. Mismatch: a resume found
    // another supply than the run's. Read back: what the run's supply held before a resume.
    supplyRefused = 207,
    supplyMismatch = 208,
    settingsReadBack = 209,
};
// lParam of showIdentity: which label.
enum IdentityLabel : std::intptr_t { identityIdn = 1, identityPud = 2 };
// What lParam points to for the reports that carry a text; valid while the message
// is handled, so such messages are only ever sent, never posted.
struct ThreadText {
    std::intptr_t thread;  // names the client thread, as the other reports do
    const std::string* text;
};
}  // namespace comm

// Codes of the messages to the front panel.
namespace panel {
enum Code : int {
    pollDone = 0,
    connectionStarted = 1,
    connectionEnded = 2,
    limitsKnown = 101,
    measurementReport = 102,
    runHalted = 103,  // the link stopped the run: a resume found another supply
};
}  // namespace panel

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
    virtual void post(WindowId target, int code, std::intptr_t lParam) = 0;
    // Handle a message now (window thread only); nothing when the target is null.
    virtual void send(WindowId target, int code, std::intptr_t lParam) = 0;
    // Run fn on the window thread and return once it has run (worker threads only).
    // After shutdown it returns at once without running fn.
    virtual void synchronize(const std::function<void()>& fn) = 0;
};

}  // namespace psu
