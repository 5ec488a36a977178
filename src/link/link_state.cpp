#include "link/link_state.h"

namespace psu {

void LinkState::threadStarted() {
    std::lock_guard<std::mutex> lock(liveLock_);
    ++live_;
}

void LinkState::threadEnded() {
    {
        std::lock_guard<std::mutex> lock(liveLock_);
        --live_;
    }
    liveChanged_.notify_all();
}

int LinkState::liveThreads() {
    std::lock_guard<std::mutex> lock(liveLock_);
    return live_;
}

bool LinkState::waitForThreads(std::chrono::milliseconds timeout, const std::function<void()>& idle) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (idle) idle();
        std::unique_lock<std::mutex> lock(liveLock_);
        if (live_ == 0) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Short waits: the ending thread may need the window thread for its status lines.
        liveChanged_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
        if (live_ == 0) return true;
    }
}

void takeCommand(LinkState& link, int32_t& code, std::string& text) {
    std::lock_guard<std::mutex> lock(link.exchLock);
    code = link.commandCode;
    link.commandCode = link.measurementPaused ? mailbox::idle : mailbox::poll;
    text = link.commandText;
}

void exchangeState(LinkState& link, DeviceValues& dev) {
    std::lock_guard<std::mutex> lock(link.exchLock);
    auto& threadSide = link.threadSide;
    threadSide.sequenceRunning = dev.sequenceRunning;
    threadSide.outputMask = dev.outputMask;
    threadSide.blinkMask = dev.blinkMask;
    dev.runSeconds = threadSide.runSeconds;
    dev.measuredVoltage = threadSide.measuredVoltage;
    dev.measuredCurrent = threadSide.measuredCurrent;
    dev.inputCondition = threadSide.inputCondition;
    dev.protectionCondition = threadSide.protectionCondition;
    dev.shutdownCondition = threadSide.shutdownCondition;
    dev.sentUserOutputs = threadSide.sentUserOutputs;
}

void queueCommand(LinkState& link, int32_t code) {
    std::lock_guard<std::mutex> lock(link.exchLock);
    link.commandCode = code;
}

void queueCommand(LinkState& link, int32_t code, const std::string& text) {
    std::lock_guard<std::mutex> lock(link.exchLock);
    link.commandText = text;
    link.commandCode = code;
}

}  // namespace psu
