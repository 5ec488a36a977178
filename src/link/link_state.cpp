/*
 * Keeps two copies of the link's state under one lock, windowSide_ for the windows and threadSide
 * for the client thread. exchange() carries the masks and the sequence flag one way and the
 * measurements and run seconds the other. The same lock guards the command queue and the count of
 * running loops, which decides whether a client line is queued or settled at once. The count of
 * live threads has its own lock and condition variable, so waiting for threads to end does not
 * hold up the exchange.
 */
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

// Returns true once no thread is live, false when the time is up. Even a zero timeout gets one
// idle call and one look at the count. With 12 ms and a quick idle, the waits last at most about
// 5, 5 and 2 ms.
bool LinkState::waitForThreads(std::chrono::milliseconds timeout, const std::function<void()>& idle) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Called before the lock is taken, so idle may itself use the live count and a thread can
        // end meanwhile.
        if (idle) idle();
        std::unique_lock<std::mutex> lock(liveLock_);
        if (live_ == 0) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Short waits: the caller may have events to handle between them.
        liveChanged_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
        if (live_ == 0) return true;
    }
}

LinkSnapshot LinkState::snapshot() const {
    std::lock_guard<std::mutex> lock(exchLock_);
    return windowSide_;
}

void LinkState::setMasks(int32_t outputMask, int32_t blinkMask) {
    std::lock_guard<std::mutex> lock(exchLock_);
    windowSide_.outputMask = outputMask;
    windowSide_.blinkMask = blinkMask;
}

void LinkState::setOutputMask(int32_t outputMask) {
    std::lock_guard<std::mutex> lock(exchLock_);
    windowSide_.outputMask = outputMask;
}

void LinkState::toggleOutputLine(int index) {
    std::lock_guard<std::mutex> lock(exchLock_);
    // Flips one bit and keeps the others: index 3 turns mask 5 into 13. Reading and writing under
    // one lock loses no change made by another setter.
    windowSide_.outputMask ^= int32_t{1} << index;
}

void LinkState::setSequenceRunning(bool running) {
    std::lock_guard<std::mutex> lock(exchLock_);
    windowSide_.sequenceRunning = running;
}

void LinkState::toggleSequenceRunning() {
    std::lock_guard<std::mutex> lock(exchLock_);
    windowSide_.sequenceRunning = !windowSide_.sequenceRunning;
}

// Clears the window's copy only: the next exchange() overwrites it with the thread's counter, so a
// lasting reset needs resetRunSecondsCounter() too.
void LinkState::resetRunSeconds() {
    std::lock_guard<std::mutex> lock(exchLock_);
    windowSide_.runSeconds = 0;
}

void LinkState::resetRunSecondsCounter() {
    std::lock_guard<std::mutex> lock(exchLock_);
    threadSide.runSeconds = 0;
}

// Sets both copies under one lock, so no exchange() can bring the old count back.
void LinkState::setRunSeconds(int32_t seconds) {
    std::lock_guard<std::mutex> lock(exchLock_);
    windowSide_.runSeconds = seconds;
    threadSide.runSeconds = seconds;
    threadSide.secondLeftMs = -1;
}

// Lasts until the next exchange(), which copies the window's mask over it.
void LinkState::setPolledOutputMask(int32_t outputMask) {
    std::lock_guard<std::mutex> lock(exchLock_);
    threadSide.outputMask = outputMask;
}

void LinkState::setMeasurementPaused(bool paused) {
    std::lock_guard<std::mutex> lock(exchLock_);
    measurementPaused_ = paused;
}

QueueOutcome LinkState::queueCommand(int32_t code) {
    std::lock_guard<std::mutex> lock(exchLock_);
    return commands_.push({code, {}, false, nullptr});
}

QueueOutcome LinkState::queueCommand(int32_t code, const std::string& text) {
    std::lock_guard<std::mutex> lock(exchLock_);
    return commands_.push({code, text, false, nullptr});
}

QueueOutcome LinkState::queueSetpointCommand(const std::string& text) {
    std::lock_guard<std::mutex> lock(exchLock_);
    return commands_.push({mailbox::sendText, text, true, nullptr});
}

// False only when the queue refuses the line, which is then not settled here. Without a running
// loop the line is settled as not connected and counts as dealt with.
bool LinkState::queueClientLine(std::shared_ptr<ClientLine> line) {
    {
        std::lock_guard<std::mutex> lock(exchLock_);
        if (loopsRunning_ > 0) {
            QueuedCommand command{mailbox::clientLine, line->text, false, line};
            return commands_.push(std::move(command)) != QueueOutcome::refused;
        }
    }
    settleClientLine(*line, {ClientLineOutcome::Kind::notConnected, {}});
    return true;
}

bool LinkState::supplyReady() const {
    {
        std::lock_guard<std::mutex> lock(exchLock_);
        if (loopsRunning_ == 0) return false;
    }
    return !health.snapshot().lost;
}

void LinkState::loopStarted() {
    std::lock_guard<std::mutex> lock(exchLock_);
    ++loopsRunning_;
}

// Shares its lock with the check in queueClientLine(), so a line is either queued in time to be
// returned here or finds no loop running. While another loop still runs (2 down to 1), the lines
// stay queued for it.
std::vector<std::shared_ptr<ClientLine>> LinkState::loopEnded() {
    std::lock_guard<std::mutex> lock(exchLock_);
    if (--loopsRunning_ > 0) return {};
    return commands_.takeClientLines();
}

LinkState::Mailbox LinkState::readMailbox() const {
    std::lock_guard<std::mutex> lock(exchLock_);
    Mailbox m;
    m.measurementPaused = measurementPaused_;
    m.queue = commands_.commands();
    if (m.queue.empty()) {
        m.code = measurementPaused_ ? mailbox::idle : mailbox::poll;
    } else {
        m.code = m.queue.front().code;
        m.text = m.queue.front().text;
    }
    return m;
}

void LinkState::takeCommand(int32_t& code, std::string& text) {
    std::lock_guard<std::mutex> lock(exchLock_);
    QueuedCommand next;
    // Client lines are for takePassCommand, which settles them.
    if (commands_.pop(next, false)) {
        code = next.code;
        text = std::move(next.text);
    } else {
        code = measurementPaused_ ? mailbox::idle : mailbox::poll;
        text.clear();
    }
}

QueuedCommand LinkState::takePassCommand(bool clientLinesAllowed) {
    std::lock_guard<std::mutex> lock(exchLock_);
    QueuedCommand next;
    // A pause holds back polls only; queued commands still go out.
    if (!commands_.pop(next, clientLinesAllowed)) next.code = measurementPaused_ ? mailbox::idle : mailbox::poll;
    return next;
}

void LinkState::exchange() {
    std::lock_guard<std::mutex> lock(exchLock_);
    threadSide.sequenceRunning = windowSide_.sequenceRunning;
    threadSide.outputMask = windowSide_.outputMask;
    threadSide.blinkMask = windowSide_.blinkMask;
    windowSide_.runSeconds = threadSide.runSeconds;
    windowSide_.measuredVoltage = threadSide.measuredVoltage;
    windowSide_.measuredCurrent = threadSide.measuredCurrent;
    windowSide_.inputCondition = threadSide.inputCondition;
    windowSide_.protectionCondition = threadSide.protectionCondition;
    windowSide_.shutdownCondition = threadSide.shutdownCondition;
    windowSide_.sentUserOutputs = threadSide.sentUserOutputs;
}

// Written straight to the window's copy, since exchange() does not carry the limits.
void LinkState::setLimits(double maxVoltage, double maxCurrent) {
    std::lock_guard<std::mutex> lock(exchLock_);
    windowSide_.maxVoltage = maxVoltage;
    windowSide_.maxCurrent = maxCurrent;
}

}  // namespace psu
