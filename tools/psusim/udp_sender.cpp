/*
 * Resolves the host, opens a socket for the first address found and sends the payload count times,
 * blocking the caller throughout. A rate takes precedence over an interval.
 */
#include "udp_sender.h"

#include <asio.hpp>
#include <thread>

namespace psusim {

bool sendDatagrams(const UdpSendOptions& options, std::string& error) {
    asio::io_context io;
    asio::error_code ec;
    asio::ip::udp::resolver resolver(io);
    auto results = resolver.resolve(options.host, std::to_string(options.port), ec);
    if (ec || results.empty()) {
        error = "cannot resolve " + options.host + ": " + (ec ? ec.message() : "no address");
        return false;
    }
    const asio::ip::udp::endpoint target = *results.begin();
    asio::ip::udp::socket socket(io);
    socket.open(target.protocol(), ec);
    const auto start = std::chrono::steady_clock::now();
    // A failed open skips the loop and is reported below as a send error.
    for (unsigned long i = 0; !ec && i < options.count; ++i) {
        if (options.rate) {
            // Paced by the clock: datagram i is due at i / rate seconds.
            const auto due = start + std::chrono::microseconds(i * 1000000ull / options.rate);
            // At rate 1000, datagram 5 is due 5000 microseconds after the start. Due times count
            // from the start, so delays do not add up; a late datagram goes out at once.
            if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
        } else if (i > 0 && options.interval.count() > 0) {
            std::this_thread::sleep_for(options.interval);
        }
        socket.send_to(asio::buffer(options.payload), target, 0, ec);
        // A full socket buffer on the receiving side drops datagrams; the sender goes on.
        if (ec == asio::error::no_buffer_space || ec == asio::error::would_block) ec = {};
    }
    if (ec) {
        error = "cannot send to " + options.host + ":" + std::to_string(options.port) + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace psusim
