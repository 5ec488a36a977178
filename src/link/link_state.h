#pragma once
// The device link's shared values: the queue of commands for the client thread,
// the values the session and the client thread exchange, and the connection settings. One instance
// lives for the whole program (held by shared_ptr, so an ending client thread can
// still use it while the program closes).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <functional>

#include "link/command_queue.h"
#include "link/link_health.h"
#include "link/link_reports.h"
#include "util/device_values.h"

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
    // What was left of the running second when a thread ended for a reconnect (ms;
    // -1: nothing): the next connection counts on from there, so no reconnect
    // loses or adds part of a second.
    std::atomic<int64_t> secondLeftMs{-1};
    std::atomic<uint64_t> pollPasses{0};  // poll passes since the program started (diagnostics)
};

// The exchange lock is taken here only: each exchange operation below is one
// acquisition, so what a caller reads or writes together stays together.
class LinkState {
public:
    // ---- Window side -----------------------------------------------------------
    // A copy of the exchanged values, taken in one piece.
    LinkSnapshot snapshot() const;
    // The sequence's evaluation: the requested lines and those that blink.
    void setMasks(int32_t outputMask, int32_t blinkMask);
    void setOutputMask(int32_t outputMask);
    // Flips one requested line (bit index), whatever the window shows.
    void toggleOutputLine(int index);
    void setSequenceRunning(bool running);
    void toggleSequenceRunning();
    // The windows' copy of the run-second counter back to 0.
    void resetRunSeconds();
    // The client thread's own counter back to 0.
    void resetRunSecondsCounter();
    // Both copies of the run second at `seconds`, counting on from a whole second
    // (a resumed run continues from the second it was at).
    void setRunSeconds(int32_t seconds);
    // The polls use this mask at once, before the next exchange copies it over.
    void setPolledOutputMask(int32_t outputMask);
    // "Measure automatic" unchecked: an empty queue means idle, not poll.
    void setMeasurementPaused(bool paused);
    // Into the command queue, at its end (see CommandQueue for what it drops and refuses).
    QueueOutcome queueCommand(int32_t code);
    QueueOutcome queueCommand(int32_t code, const std::string& text);
    // A set-point command: replaces one that is still waiting.
    QueueOutcome queueSetpointCommand(const std::string& text);
    // A script client's line (any thread). False: the client lines' room in the
    // queue is taken (done is not called). True: done is called once the line is
    // settled; at once (notConnected) while no connection runs its loop.
    bool queueClientLine(std::shared_ptr<ClientLine> line);
    // A connection is in its loop and its link is not lost: a client line can go (any thread).
    bool supplyReady() const;
    struct Mailbox {
        int32_t code = 0;  // what the next pass takes: the oldest command, else poll or idle
        std::string text;
        bool measurementPaused = false;
        std::deque<QueuedCommand> queue;  // every waiting command, oldest first
    };
    Mailbox readMailbox() const;  // a copy, for checks and diagnostics

    // ---- Client thread side ----------------------------------------------------
    // Takes the oldest command; with none waiting, poll (idle while measuring is paused).
    void takeCommand(int32_t& code, std::string& text);
    // The same with the whole command; client lines only when allowed (they
    // keep their place and wait otherwise).
    QueuedCommand takePassCommand(bool clientLinesAllowed);
    // A connection enters and leaves its loop. The last to leave takes the client
    // lines still waiting out of the queue, for the caller to settle.
    void loopStarted();
    std::vector<std::shared_ptr<ClientLine>> loopEnded();
    // Once per poll pass: the window's requests to the thread, the measurements back.
    void exchange();
    // The supply's limits, once per connection.
    void setLimits(double maxVoltage, double maxCurrent);

    std::atomic<int32_t> receiveTimeoutMs{2000};  // ms, one answer line
    std::atomic<int32_t> supplyPort{8462};        // the port the next client thread dials
    // "Reconnect automatically": a lost link ends its thread so that a new one can be tried.
    std::atomic<bool> reconnect{false};
    ThreadValues threadSide;
    LinkHealth health;

    // Status lines waiting for the communication log: touched only inside the
    // synchronised steps, on the owner's thread.
    std::string pendingStatus;
    // The thread of the current connection: the owner's (under its own lock).
    std::shared_ptr<SupplyClientThread> clientThread;

    // Client threads that have not finished their end sequence yet.
    void threadStarted();
    void threadEnded();
    int liveThreads();
    // Waits until no client thread is left or the time is up; calls idle between checks
    // (a thread that waits for nothing else may keep handling its events there). True when none is left.
    bool waitForThreads(std::chrono::milliseconds timeout, const std::function<void()>& idle);

private:
    mutable std::mutex exchLock_;  // guards the queue, windowSide_ and the window's writes to threadSide
    CommandQueue commands_;
    int loopsRunning_ = 0;  // connections in their loop
    bool measurementPaused_ = false;
    LinkSnapshot windowSide_;

    std::mutex liveLock_;
    std::condition_variable liveChanged_;
    int live_ = 0;
};

// Everything a client thread shares with its owner. The owner holds the same
// objects; the thread holds its own references so it may outlive its owner.
struct LinkContext {
    std::shared_ptr<DeviceValues> dev;
    std::shared_ptr<LinkState> link;
    std::shared_ptr<LinkReports> reports;
};

}  // namespace psu
