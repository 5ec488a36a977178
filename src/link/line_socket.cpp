#include "link/line_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

namespace psu {

namespace {

std::error_code timedOut() { return std::make_error_code(std::errc::timed_out); }

std::error_code lastSystemError() {
    const int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK) return timedOut();
    return {e, std::system_category()};
}

using Clock = std::chrono::steady_clock;

// Whole milliseconds left until deadline, rounded up so a wait never ends early.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
}

// Waits for one poll event on fd until deadline: 1 when it came, 0 on time-out,
// -1 with errno set.
int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, millisecondsLeft(deadline));
        if (r >= 0) return r;
        if (errno != EINTR) return -1;
    }
}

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
    if (ec == asio::error::host_not_found)
        code = EAI_NONAME;
    else if (ec == asio::error::host_not_found_try_again)
        code = EAI_AGAIN;
    else if (ec == asio::error::no_recovery)
        code = EAI_FAIL;
    else if (ec == asio::error::no_data)
        code = EAI_NODATA;
    else if (ec == asio::error::service_not_found)
        code = EAI_SERVICE;
    else if (ec == asio::error::socket_type_not_supported)
        code = EAI_SOCKTYPE;
    else if (ec == asio::error::address_family_not_supported)
        code = EAI_FAMILY;
    else if (ec == asio::error::no_memory)
        code = EAI_MEMORY;
    else if (ec.category() == asio::system_category())
        return {ec.value(), std::system_category()};  // EAI_SYSTEM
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
        if (result == asio::error::operation_aborted || result == asio::error::would_block) return timedOut();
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
        // The connect left the socket non-blocking; receives block in the kernel
        // with the socket's own time-out, sends never block (MSG_DONTWAIT).
        const int fd = socket_.native_handle();
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        receiveTimeout_ = std::chrono::microseconds(0);
        connected_ = true;
    } else {
        asio::error_code ignored;
        socket_.close(ignored);
    }
    return setLast(ec);
}

// A pass sends one short line and reads one short answer: one system call for
// each, with a wait only when the socket's buffer is full.
std::error_code LineSocket::send(const std::string& bytes, ms timeout) {
    if (!connected_) return setLast(std::make_error_code(std::errc::not_connected));
    if (failed_) return setLast(failed_);
    const auto deadline = Clock::now() + timeout;
    const int fd = socket_.native_handle();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return setLastOrFail(lastSystemError());
        const int ready = waitFor(fd, POLLOUT, deadline);
        if (ready == 0) return setLast(timedOut());
        if (ready < 0) return setLastOrFail(lastSystemError());
    }
    return setLast({});
}

// The receive time-out lives in the socket, so the usual receive is one blocking
// call; it is set again only when a receive asks for a different one.
bool LineSocket::setReceiveTimeout(std::chrono::microseconds timeout) {
    if (timeout == receiveTimeout_) return true;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000000);
    if (::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    receiveTimeout_ = timeout;
    return true;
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
    const auto deadline = Clock::now() + timeout;
    if (failed_) return setLast(failed_);
    switch (takeLine(line)) {
    case Take::line:
        return setLast({});
    case Take::tooLong:
        return setLast(lineTooLong());
    case Take::none:
        break;
    }
    if (!connected_) return setLast(std::make_error_code(std::errc::not_connected));
    if (timeout.count() <= 0) return setLast(timedOut());
    const int fd = socket_.native_handle();
    char chunk[65536];  // a long answer in few reads
    // The first read waits the whole time; a line that comes in pieces waits
    // only for what is left of it.
    std::chrono::microseconds wait = timeout;
    for (;;) {
        // A time-out of zero would wait for ever: never less than a microsecond.
        if (!setReceiveTimeout(std::max(wait, std::chrono::microseconds(1)))) return setLastOrFail(lastSystemError());
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        const bool timedOutHere = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (n == 0) return setLastOrFail(std::make_error_code(std::errc::connection_reset));
        if (n < 0) {
            if (errno != EINTR && !timedOutHere) return setLastOrFail(lastSystemError());
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            switch (takeLine(line)) {
            case Take::line:
                return setLast({});
            case Take::tooLong:
                return setLast(lineTooLong());
            case Take::none:
                break;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return setLast(timedOut());
        // A socket still non-blocking would answer at once: wait here instead of spinning.
        if (timedOutHere && waitFor(fd, POLLIN, deadline) == 0) return setLast(timedOut());
        wait = left;
    }
}

bool LineSocket::canRead(ms timeout) {
    if (failed_) {
        setLast(failed_);
        return false;
    }
    if (hasBuffered()) return true;
    if (!connected_) return false;
    // A closed or failed connection reads as readable: the receive that follows reports it.
    const int ready = waitFor(socket_.native_handle(), POLLIN, Clock::now() + timeout);
    if (ready < 0) setLastOrFail(lastSystemError());
    return ready > 0;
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
