#pragma once
// Listens for UDP datagrams on all local addresses and reports them to its owner:
// the sender and the first bytes go to the log through udpText, the leading
// number goes with the report. Datagrams
// that come faster than 20 a second are merged into one report. Datagrams are
// never answered.

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "udp_listener/udp_report.h"

namespace psu {

// What the listener thread and the window share. The text is one slot: when
// reports come faster than the window takes them, the window logs the latest.
struct UdpShared {
    void setUdpText(std::string text);
    std::string udpText() const;

    std::atomic<uint16_t> boundPort{0};  // the port actually bound; 0 until then
    std::atomic<bool> ended{false};      // the thread has left its loop and closed the socket

private:
    mutable std::mutex textLock_;  // held only to replace or copy the text
    std::string text_;
};

// Called on the listener thread once the text slot holds the report's text; hands
// the report's number on to the owner's thread, where the text is read.
using UdpReportReady = std::function<void(uint32_t number)>;

class UdpListenerThread {
public:
    // Starts at once.
    UdpListenerThread(std::shared_ptr<UdpShared> shared, UdpReportReady reportReady, uint16_t udpPort);
    ~UdpListenerThread();
    UdpListenerThread(const UdpListenerThread&) = delete;
    UdpListenerThread& operator=(const UdpListenerThread&) = delete;

    // Sets the flag and wakes the thread, which sleeps while nothing arrives.
    void terminate();
    void waitFor();

    // The name the thread carries (seen in /proc and by profilers).
    static constexpr const char* threadName = "udp listener";
    // Datagrams taken in one go before the flag and the pending report are looked at.
    static constexpr int drainBatch = 256;

private:
    void run();
    void report(const std::string& text, uint32_t number);

    std::shared_ptr<UdpShared> shared_;
    UdpReportReady reportReady_;
    uint16_t udpPort_;
    std::atomic<bool> terminated_{false};
    int wakeFd_ = -1;  // an eventfd: terminate() makes it readable
    std::thread thread_;
};

class UdpListener {
public:
    explicit UdpListener(UdpReportReady reportReady);
    ~UdpListener();  // stops a running listener
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    // The port bound by the next Start; 0 lets the system choose one.
    uint16_t udpPort = defaultUdpPort;

    // Creates the listener thread, running at once; nothing while one is named.
    void start();
    bool running() const { return thread_ != nullptr; }
    // Sets the flag, wakes the thread, waits for it and frees it.
    void stop();

    std::string udpText() const { return shared_->udpText(); }
    // The port actually bound by the running listener; 0 before binding or after a failure.
    uint16_t boundPort() const { return shared_->boundPort; }
    // The thread has ended: after Stop, or by itself after a bind failure.
    bool threadEnded() const { return shared_->ended; }

private:
    UdpReportReady reportReady_;
    std::shared_ptr<UdpShared> shared_ = std::make_shared<UdpShared>();
    std::unique_ptr<UdpListenerThread> thread_;
};

}  // namespace psu
