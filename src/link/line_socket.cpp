#include "link/line_socket.h"

#include <netdb.h>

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

namespace {

// The resolver's own codes and texts (gai_strerror), which Asio folds into its
// netdb and addrinfo errors.
class ResolverCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "resolver"; }
    std::string message(int code) const override { return ::gai_strerror(code); }
};

const ResolverCategory& resolverCategory() {
    static const ResolverCategory category;
    return category;
}

std::error_code resolverError(const asio::error_code& ec) {
    int code = EAI_FAIL;
    if (ec == asio::error::host_not_found) code = EAI_NONAME;
    else if (ec == asio::error::host_not_found_try_again) code = EAI_AGAIN;
    else if (ec == asio::error::no_recovery) code = EAI_FAIL;
    else if (ec == asio::error::no_data) code = EAI_NODATA;
    else if (ec == asio::error::service_not_found) code = EAI_SERVICE;
    else if (ec == asio::error::socket_type_not_supported) code = EAI_SOCKTYPE;
    else if (ec == asio::error::address_family_not_supported) code = EAI_FAMILY;
    else if (ec == asio::error::no_memory) code = EAI_MEMORY;
    else if (ec.category() == asio::system_category()) return {ec.value(), std::system_category()};  // EAI_SYSTEM
    return {code, resolverCategory()};
}

}  // namespace

bool isResolverError(std::error_code ec) { return ec.category() == resolverCategory(); }

namespace {

class LineLengthCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "line"; }
    std::string message(int) const override {
        return "answer line longer than " + std::to_string(LineSocket::maxLineBytes) +
               " bytes: cut, the rest up to its line end discarded";
    }
};

}  // namespace

std::error_code lineTooLong() {
    static const LineLengthCategory category;
    return {EMSGSIZE, category};
}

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
    if (rec) return setLast(resolverError(rec));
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

// Removes everything up to and including the line end at pos.
void LineSocket::dropLineEnd(std::size_t pos) {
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
}

LineSocket::Take LineSocket::takeLine(std::string& line) {
    if (skipLf_ && !buffer_.empty()) {
        if (buffer_.front() == '\n') buffer_.erase(0, 1);
        skipLf_ = false;
        scanned_ = 0;
    }
    if (discarding_) {
        const auto end = buffer_.find_first_of("\r\n");
        if (end == std::string::npos) {
            buffer_.clear();
            scanned_ = 0;
            return Take::none;
        }
        discarding_ = false;
        dropLineEnd(end);
        return takeLine(line);
    }
    auto pos = buffer_.find_first_of("\r\n", scanned_);
    if (pos == std::string::npos) {
        if (buffer_.size() > maxLineBytes) {
            buffer_.clear();
            scanned_ = 0;
            discarding_ = true;
            return Take::tooLong;
        }
        scanned_ = buffer_.size();
        return Take::none;
    }
    if (pos > maxLineBytes) {
        dropLineEnd(pos);
        return Take::tooLong;
    }
    line.assign(buffer_, 0, pos);
    dropLineEnd(pos);
    return Take::line;
}

std::error_code LineSocket::recvLine(std::string& line, ms timeout) {
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (failed_) return setLast(failed_);
    switch (takeLine(line)) {
    case Take::line: return setLast({});
    case Take::tooLong: return setLast(lineTooLong());
    case Take::none: break;
    }
    if (!connected_) return setLast(std::make_error_code(std::errc::not_connected));
    char chunk[65536];  // a long answer in few reads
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
        switch (takeLine(line)) {
        case Take::line: return setLast({});
        case Take::tooLong: return setLast(lineTooLong());
        case Take::none: break;
        }
    }
}

bool LineSocket::canRead(ms timeout) {
    if (failed_) {
        setLast(failed_);
        return false;
    }
    if (!buffer_.empty() && !discarding_ && !(skipLf_ && buffer_ == "\n")) return true;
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
    discarding_ = false;
}

}  // namespace psu
