#include "udp_listener/udp_listener.h"

#include "udp_listener/udp_coalescer.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <vector>

namespace psu {

void UdpShared::setUdpText(std::string text) {
    std::lock_guard<std::mutex> lock(textLock_);
    text_ = std::move(text);
}

std::string UdpShared::udpText() const {
    std::lock_guard<std::mutex> lock(textLock_);
    return text_;
}

UdpListenerThread::UdpListenerThread(std::shared_ptr<UdpShared> shared, UdpReportReady reportReady, uint16_t udpPort)
    : shared_(std::move(shared)), reportReady_(std::move(reportReady)), udpPort_(udpPort),
      wakeFd_(::eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), threadName);
        run();
        shared_->ended = true;
    });
}

UdpListenerThread::~UdpListenerThread() {
    terminate();
    waitFor();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void UdpListenerThread::terminate() {
    terminated_ = true;
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
}

void UdpListenerThread::waitFor() {
    if (thread_.joinable()) thread_.join();
}

// The text first, then the message: the window reads the slot when it handles it.
void UdpListenerThread::report(const std::string& text, uint32_t number) {
    shared_->setUdpText(text);
    reportReady_(number);
}

void UdpListenerThread::run() {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    asio::error_code ec;
    // No address reuse: a port that another program holds must fail to bind.
    socket.open(asio::ip::udp::v4(), ec);
    if (!ec) socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), udpPort_), ec);
    if (ec) {
        const auto failed = bindFailedReport(ec.value());
        report(failed.text, failed.number);
        return;  // the socket closes with its object
    }
    asio::error_code ignored;
    shared_->boundPort = socket.local_endpoint(ignored).port();
    const auto started = startedReport();
    report(started.text, started.number);

    std::vector<uint8_t> buffer(65536);  // the largest datagram; only its first bytes are shown
    // Reports are merged so the window never gets more than it can take, however
    // fast datagrams come; what waits in between is one datagram's head.
    UdpCoalescer coalescer;
    socket.non_blocking(true, ignored);
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    while (!terminated_) {
        // Asleep until a datagram comes, the merged report falls due or Stop
        // wakes the thread: no wake-ups while nothing happens.
        int waitMs = -1;
        if (const auto due = coalescer.dueMs(nowMs())) waitMs = static_cast<int>(std::max<int64_t>(0, *due - nowMs()));
        pollfd fds[2] = {{socket.native_handle(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Without an eventfd (none left), the flag is looked at every 15 ms as before.
        const int n =
            ::poll(fds, wakeFd_ >= 0 ? 2 : 1, wakeFd_ >= 0 ? waitMs : (waitMs < 0 ? 15 : std::min(waitMs, 15)));
        if (n > 0 && (fds[0].revents & POLLIN)) {
            // What is waiting, a batch at a time, so the flag and the report stay on time.
            for (int i = 0; i < drainBatch && !terminated_; ++i) {
                asio::ip::udp::endpoint sender;
                asio::error_code result;
                const std::size_t size = socket.receive_from(asio::buffer(buffer), sender, 0, result);
                // Nothing more waiting, or an error: errors are not reported.
                if (result) break;
                coalescer.add(sender.address(), buffer.data(), size);
            }
        }
        if (auto merged = coalescer.take(nowMs())) report(merged->text, merged->number);
    }
    socket.close(ignored);
}

UdpListener::UdpListener(UdpReportReady reportReady) : reportReady_(std::move(reportReady)) {}

UdpListener::~UdpListener() { stop(); }

void UdpListener::start() {
    if (thread_) return;
    shared_->boundPort = 0;
    shared_->ended = false;
    thread_ = std::make_unique<UdpListenerThread>(shared_, reportReady_, udpPort);
}

void UdpListener::stop() {
    if (!thread_) return;
    thread_->terminate();
    thread_->waitFor();
    thread_.reset();
}

}  // namespace psu
