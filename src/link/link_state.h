#pragma once
// The device link's shared values: the one-slot command mailbox, the client
// thread's copies of the device values, and the connection settings. One instance
// lives for the whole program (held by shared_ptr, so an ending client thread can
// still use it while the program closes).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <functional>

#include "util/device_values.h"
#include "util/window_messages.h"

namespace psu {

class SupplyClientThread;

// The client thread's side of the exchange. Program-wide like the window-side
// values: a new connection continues from them (the run-second counter above all),
// and an ending thread may still touch them while a new one runs, hence atomics.
struct ThreadValues {
    std::atomic<double> measuredVoltage{0.0};
    std::atomic<double> measuredCurrent{0.0};
    std::atomic<int32_t> inputCondition{0};
    std::atomic<int32_t> shutdownCondition{0};
    std::atomic<int32_t> protectionCondition{0};
    std::atomic<int32_t> sentUserOutputs{0};
    std::atomic<double> maxVoltage{0.0};
    std::atomic<double> maxCurrent{0.0};
    std::atomic<int32_t> outputMask{0};
    std::atomic<int32_t> blinkMask{0};
    std::atomic<bool> sequenceRunning{false};
    std::atomic<int32_t> runSeconds{0};
    std::atomic<uint64_t> nextSecondTick{0};
    std::atomic<uint64_t> pollPasses{0};  // poll passes since the program started (diagnostics)
};

struct LinkState {
    std::mutex exchLock;  // guards the mailbox, the exchange and the window's writes to threadSide
    int32_t commandCode = 0;  // mailbox: command code
    std::string commandText;  // mailbox: command text for codes 1 and 3
    bool measurementPaused = false;  // "Measure automatic" unchecked

    std::atomic<int32_t> receiveTimeoutMs{2000};  // ms, one answer line
    std::atomic<int32_t> supplyPort{8462};
    ThreadValues threadSide;

    // Window thread only.
    std::string pendingStatus;  // status lines waiting for the communication log
    std::shared_ptr<SupplyClientThread> clientThread;  // the thread of the current connection

    // Client threads that have not finished their end sequence yet.
    void threadStarted();
    void threadEnded();
    int liveThreads();
    // Waits until no client thread is left or the time is up; calls idle between checks
    // (the window thread keeps handling messages there). True when none is left.
    bool waitForThreads(std::chrono::milliseconds timeout, const std::function<void()>& idle);

private:
    std::mutex liveLock_;
    std::condition_variable liveChanged_;
    int live_ = 0;
};

// Everything a client thread shares with the windows. The windows hold the same
// objects; the thread holds its own references so it may outlive a closing window.
struct LinkContext {
    std::shared_ptr<DeviceValues> dev;
    std::shared_ptr<LinkState> link;
    std::shared_ptr<MessagePort> port;
};

// Mailbox, client-thread side: take the slot and leave the idle value behind.
void takeCommand(LinkState& link, int32_t& code, std::string& text);
// Once per poll pass: the window's requests to the thread, the measurements back.
void exchangeState(LinkState& link, DeviceValues& dev);
// Mailbox, window side: the last writer wins.
void queueCommand(LinkState& link, int32_t code);
void queueCommand(LinkState& link, int32_t code, const std::string& text);

}  // namespace psu
