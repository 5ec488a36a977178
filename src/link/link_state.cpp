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

void takeCommand(LinkState& link, int32_t& curCmd, std::string& curCmdText) {
    std::lock_guard<std::mutex> lock(link.exchLock);
    curCmd = link.cmdCode;
    link.cmdCode = link.measPaused ? cmd::idle : cmd::poll;
    curCmdText = link.cmdText;
}

void exchangeState(LinkState& link, DeviceValues& dev) {
    std::lock_guard<std::mutex> lock(link.exchLock);
    auto& th = link.th;
    th.thSeqRunning = dev.seqRunning;
    th.thOutMask = dev.outMask;
    th.thBlinkMask = dev.blinkMask;
    dev.runSeconds = th.thRunSeconds;
    dev.measVolt = th.thMeasVolt;
    dev.measCurr = th.thMeasCurr;
    dev.uinpCond = th.thUinpCond;
    dev.protCond = th.thProtCond;
    dev.shutCond = th.thShutCond;
    dev.uoutSent = th.thUoutSent;
}

void queueCommand(LinkState& link, int32_t code) {
    std::lock_guard<std::mutex> lock(link.exchLock);
    link.cmdCode = code;
}

void queueCommand(LinkState& link, int32_t code, const std::string& text) {
    std::lock_guard<std::mutex> lock(link.exchLock);
    link.cmdText = text;
    link.cmdCode = code;
}

}  // namespace psu
