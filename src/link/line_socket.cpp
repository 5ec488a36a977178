#include "link/line_socket.h"

#include <cerrno>

namespace psu {

namespace {

std::error_code timedOut() { return std::make_error_code(std::errc::timed_out); }

// Errors carry the platform's errno so the number and text are those of the system.
std::error_code normalise(const asio::error_code& ec) {
    if (!ec) return {};
    if (ec == asio::error::eof) return std::make_error_code(std::errc::connection_reset);
    if (ec.category() == asio::system_category()) return {ec.value(), std::system_category()};
    return {ec.value(), ec.category()};
}

}  // namespace

bool isTimeout(std::error_code ec) { return ec == std::errc::timed_out; }

LineSocket::LineSocket() : socket_(io_) {}

LineSocket::~LineSocket() { close(); }

std::error_code LineSocket::setLast(std::error_code ec) {
    lastError_ = ec;
    return ec;
}

std::error_code LineSocket::setLastOrFail(std::error_code ec) {
    if (ec && !isTimeout(ec) && !failed_) failed_ = ec;
    return setLast(ec);
}

// Runs one asynchronous operation on the private io_context until it completes
// or the time is up; a late operation is cancelled and reported as a time-out.
template <typename Start>
std::error_code LineSocket::runUntil(Start start, ms timeout) {
    asio::error_code result = asio::error::would_block;
    io_.restart();
    start(result);
    io_.run_for(timeout.count() > 0 ? timeout : ms(0));
    if (result == asio::error::would_block) {
        asio::error_code ignored;
        socket_.cancel(ignored);
        io_.restart();
        io_.run();
        if (result == asio::error::operation_aborted || result == asio::error::would_block)
            return timedOut();
    }
    return normalise(result);
}

std::error_code LineSocket::connect(const std::string& host, const std::string& port, ms timeout) {
    close();
    asio::error_code rec;
    asio::ip::tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve(host, port, rec);
    if (rec) return setLast(normalise(rec));
    auto ec = runUntil(
        [&](asio::error_code& result) {
            asio::async_connect(socket_, endpoints,
                                [&result](const asio::error_code& e, const asio::ip::tcp::endpoint&) { result = e; });
        },
        timeout);
    if (!ec) {
        asio::error_code ignored;
        socket_.set_option(asio::socket_base::linger(true, 10), ignored);
        socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
        connected_ = true;
    } else {
        asio::error_code ignored;
        socket_.close(ignored);
    }
    return setLast(ec);
}

std::error_code LineSocket::send(const std::string& bytes, ms timeout) {
    if (!connected_) return setLast(std::make_error_code(std::errc::not_connected));
    if (failed_) return setLast(failed_);
    return setLastOrFail(runUntil(
        [&](asio::error_code& result) {
            asio::async_write(socket_, asio::buffer(bytes),
                              [&result](const asio::error_code& e, std::size_t) { result = e; });
        },
        timeout));
}

bool LineSocket::takeLine(std::string& line) {
    if (skipLf_ && !buffer_.empty()) {
        if (buffer_.front() == '\n') buffer_.erase(0, 1);
        skipLf_ = false;
        scanned_ = 0;
    }
    auto pos = buffer_.find_first_of("\r\n", scanned_);
    if (pos == std::string::npos) {
        scanned_ = buffer_.size();
        return false;
    }
    line.assign(buffer_, 0, pos);
    std::size_t end = pos + 1;
    if (buffer_[pos] == '\r') {
        if (end < buffer_.size()) {
            if (buffer_[end] == '\n') ++end;
        } else {
            skipLf_ = true;  // the LF of a CR LF may still be on its way
        }
    }
    buffer_.erase(0, end);
    scanned_ = 0;
    return true;
}

std::error_code LineSocket::recvLine(std::string& line, ms timeout) {
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (failed_) return setLast(failed_);
    if (takeLine(line)) return setLast({});
    if (!connected_) return setLast(std::make_error_code(std::errc::not_connected));
    char chunk[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<ms>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return setLast(timedOut());
        std::size_t got = 0;
        auto ec = runUntil(
            [&](asio::error_code& result) {
                socket_.async_read_some(asio::buffer(chunk), [&result, &got](const asio::error_code& e, std::size_t n) {
                    result = e;
                    got = n;
                });
            },
            left);
        buffer_.append(chunk, got);
        if (ec) return setLastOrFail(ec);
        if (takeLine(line)) return setLast({});
    }
}

bool LineSocket::canRead(ms timeout) {
    if (failed_) {
        setLast(failed_);
        return false;
    }
    if (!buffer_.empty() && !(skipLf_ && buffer_ == "\n")) return true;
    if (!connected_) return false;
    auto ec = runUntil(
        [&](asio::error_code& result) {
            socket_.async_wait(asio::ip::tcp::socket::wait_read, [&result](const asio::error_code& e) { result = e; });
        },
        timeout);
    if (ec && !isTimeout(ec)) setLastOrFail(ec);
    return !ec;
}

void LineSocket::close() {
    connected_ = false;
    failed_ = {};
    if (socket_.is_open()) {
        asio::error_code ignored;
        socket_.close(ignored);
    }
    buffer_.clear();
    scanned_ = 0;
    skipLf_ = false;
}

}  // namespace psu
