#pragma once
// One client connection of the simulated supply.

#include "line_splitter.h"
#include "supply_model.h"
#include "tcp_server.h"
#include "traffic_record.h"

#include <array>
#include <asio.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace psusim {

class SimSession : public std::enable_shared_from_this<SimSession> {
public:
    SimSession(asio::ip::tcp::socket socket, SupplyModel& model, TrafficRecord& record, const ServerSettings& settings,
               std::function<void()> onEnd);

    void start();

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::string bytes;
    };

    void read();
    // False when the connection has been reset on this line.
    bool takeLine(const std::string& line);
    void pump();
    void writeFront();
    // The endless answer: chunk after chunk without a line end, until the connection goes.
    void writeEndless();
    static const std::string& endlessChunk();
    void finish(bool abortive);
    // Inside the stall window of --stall-after-ms / --stall-ms.
    bool stalled(Clock::time_point at) const;

    // A client that never ends its line must not eat the memory.
    static constexpr std::size_t maxLineBytes = 64u * 1024 * 1024;

    asio::ip::tcp::socket socket_;
    asio::steady_timer writeTimer_;
    asio::steady_timer tripTimer_;
    asio::steady_timer resetTimer_;
    Clock::time_point opened_ = Clock::now();
    SupplyModel& model_;
    TrafficRecord& record_;
    const ServerSettings& settings_;
    std::function<void()> onEnd_;
    std::array<char, 65536> buffer_{};
    LineSplitter splitter_;
    unsigned long lines_ = 0;
    std::deque<Pending> queue_;
    bool pumping_ = false;   // a write or its delay is under way
    bool peerDone_ = false;  // the client closed its side; finish once answers are out
    bool closed_ = false;
    bool endless_ = false;  // the endless answer has begun
};

}  // namespace psusim
