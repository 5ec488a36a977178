#pragma once
// One blocking TCP connection that speaks in text lines: every operation is bounded
// by a deadline, nothing throws, and the outcome of the last operation is kept as
// an error code (0 = success, ETIMEDOUT for a time-out).

#include <asio.hpp>
#include <chrono>
#include <string>
#include <system_error>

namespace psu {

class LineSocket {
public:
    using ms = std::chrono::milliseconds;

    LineSocket();
    ~LineSocket();
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;

    // Resolves host and connects, with a 10 s linger on close.
    std::error_code connect(const std::string& host, const std::string& port, ms timeout);
    // After an error other than a time-out, send, recvLine and canRead fail at once
    // with that error until the next connect.
    // Sends all bytes as they are.
    std::error_code send(const std::string& bytes, ms timeout);
    // Reads one line: CR, LF or CR LF ends it and is not part of it. The whole line
    // is bounded by timeout; on a time-out what arrived so far stays for the next call.
    std::error_code recvLine(std::string& line, ms timeout);
    // True when data is waiting or arrives within timeout.
    bool canRead(ms timeout);
    void close();

    std::error_code lastError() const { return lastError_; }
    bool isOpen() const { return socket_.is_open(); }

private:
    template <typename Start>
    std::error_code runUntil(Start start, ms timeout);
    bool takeLine(std::string& line);
    std::error_code setLast(std::error_code ec);
    // Marks the connection failed on any error but a time-out.
    std::error_code setLastOrFail(std::error_code ec);

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string buffer_;      // received, not yet returned
    std::size_t scanned_ = 0; // bytes of buffer_ already searched for a line end
    bool skipLf_ = false;     // a CR ended the previous line; an LF right after belongs to it
    bool connected_ = false;
    std::error_code lastError_;
    // The first error other than a time-out: every later operation fails at once
    // with it, since the reactor may otherwise wait for an event that never comes.
    std::error_code failed_;
};

// The error number shown in status lines.
inline int errorNumber(std::error_code ec) { return ec ? ec.value() : 0; }
bool isTimeout(std::error_code ec);

}  // namespace psu
