/*
 * Starts the simulator as a child process, collects what it prints through pipes, and talks to it
 * over loopback TCP. SimChild buffers standard output and hands it out by line, while waitExit and
 * terminate both reap the child and store its exit code, so whichever comes first settles the
 * result. runSim instead gathers both outputs in one go. LineClient keeps received bytes between
 * calls, so what one read leaves over is there for the next. Loops that wait in several steps fix
 * one deadline at the start and spend what remains of it.
 */
#include "sim_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/sim_process.h"

namespace simtest {

namespace {

// A deadline that has passed gives zero and not a negative number, which poll would take as "wait
// for ever".
Ms remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left : Ms(0);
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

SimChild::SimChild(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Once the child has its own copy of the write end, the parent's must be closed; while it
    // stays open, the read end never reports the end of the output.
    pid_ = psutest::spawnSim(args, fds[1], -1);
    ::close(fds[1]);
    out_ = fds[0];
}

SimChild::~SimChild() {
    // The child is ended before its pipe is closed, so it does not write to a pipe without a
    // reader. If waitExit has already reaped it, this does nothing.
    terminate();
    if (out_ >= 0) ::close(out_);
}

// Does at most one read, so it may add part of a line or several lines. A timeout leaves the state
// as it was. When the child closes its end, poll still reports it and the read of zero bytes sets
// outEof_.
void SimChild::pumpStdout(Ms timeout) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0)
        outEof_ = true;
    else
        outBuf_.append(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> SimChild::stdoutLine(Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto nl = outBuf_.find('\n');
        if (nl != std::string::npos) {
            std::string line = outBuf_.substr(0, nl);
            outBuf_.erase(0, nl + 1);
            return line;
        }
        // This comes after the search in the buffer, so complete lines are still handed out once
        // the output has ended. A last piece without '\n' is not returned.
        if (outEof_ || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        pumpStdout(remaining(deadline));
    }
}

int SimChild::listeningPort(Ms timeout) {
    const std::string prefix = "psusim listening on 127.0.0.1:";
    auto line = stdoutLine(timeout);
    if (!line || line->rfind(prefix, 0) != 0) return 0;
    const std::string port = line->substr(prefix.size());
    // Checked before the conversion because std::stoi throws on empty or oversized text and would
    // read "80x" as 80.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoi(port);
}

std::optional<int> SimChild::waitExit(Ms timeout) {
    // A process can be reaped just once, so later calls get the stored code.
    if (exitCode_) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = exitCodeOf(status);
            // The number is free for another process after the reaping; clearing it keeps
            // terminate from signalling a stranger.
            pid_ = -1;
            return exitCode_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

void SimChild::terminate() {
    if (pid_ <= 0) return;
    exitCode_ = exitCodeOf(psutest::terminateChild(pid_));
    pid_ = -1;
}

RunResult runSim(const std::vector<std::string>& args, Ms timeout) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = psutest::spawnSim(args, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Both pipes are watched together: reading one to its end first could block the child on the
    // other once that pipe is full.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && remaining(deadline).count() > 0) {
        if (::poll(fds, 2, static_cast<int>(remaining(deadline).count())) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            } else {
                // poll skips negative descriptors, so the finished pipe stops waking the loop
                // while the other is still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    // The kill makes sure that the blocking waitpid below returns for a child that has not closed
    // its outputs.
    if (open > 0) ::kill(pid, SIGKILL);  // still running at the deadline
    ::waitpid(pid, &status, 0);
    result.exitCode = open > 0 ? -1 : exitCodeOf(status);
    return result;
}

LineClient::LineClient(int port) : socket_(io_) {
    asio::error_code ec;
    // A failed connect closes the socket, which is how connected() can tell. Otherwise no_delay
    // lets short lines go out at once.
    socket_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec)
        socket_.close(ec);
    else
        socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

void LineClient::send(std::string_view bytes) {
    asio::error_code ec;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
}

asio::error_code LineClient::readSome(Ms timeout) {
    std::array<char, 65536> buf;
    asio::error_code result = asio::error::timed_out;
    bool done = false;
    socket_.async_read_some(asio::buffer(buf), [&](asio::error_code ec, std::size_t n) {
        done = true;
        result = ec;
        received_.append(buf.data(), n);
    });
    // An io_context that has run out of work stays stopped until it is restarted, and the previous
    // read left it so.
    io_.restart();
    io_.run_for(timeout);
    if (!done) {
        socket_.cancel();
        io_.restart();
        io_.run();  // let the cancelled read finish before buf goes away
        // Only an aborted read counts as a timeout; if bytes arrived just before the cancel, the
        // handler has stored them and its result stands.
        if (result == asio::error::operation_aborted) result = asio::error::timed_out;
    }
    return result;
}

std::optional<std::string> LineClient::readUntil(std::string_view end, Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t searchFrom = 0;
    for (;;) {
        auto pos = received_.find(end, searchFrom);
        if (pos != std::string::npos) {
            std::string bytes = received_.substr(0, pos + end.size());
            received_.erase(0, pos + end.size());
            return bytes;
        }
        // The end mark may straddle two reads, so the search resumes end.size() - 1 bytes before
        // the new data: with "\r\n" and 10 bytes held, at 9.
        searchFrom = received_.size() >= end.size() ? received_.size() - end.size() + 1 : 0;
        if (remaining(deadline).count() == 0 || readSome(remaining(deadline))) return std::nullopt;
    }
}

asio::error_code LineClient::readToEnd(std::string& bytes, Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    asio::error_code ec;
    while (!ec) ec = remaining(deadline).count() ? readSome(remaining(deadline)) : asio::error::timed_out;
    // Includes bytes that an earlier readUntil left behind. The clear is needed because a
    // moved-from string has no specified content.
    bytes = std::move(received_);
    received_.clear();
    return ec;
}

// Closes the sending direction alone: the peer sees the end of input, and its answers can still be
// read.
void LineClient::shutdownSend() {
    asio::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
}

bool parseRecordLine(const std::string& text, RecordEntry& entry) {
    // Milliseconds with three decimals, right-aligned in twelve characters (more
    // only when the number needs them), one blank, the line.
    const std::size_t start = text.find_first_not_of(' ');
    const std::size_t blank = text.find(' ', start);
    if (start == std::string::npos || blank == std::string::npos) return false;
    const std::string stamp = text.substr(start, blank - start);
    const std::size_t dot = stamp.find('.');
    if (dot == std::string::npos || dot == 0 || stamp.size() - dot != 4 ||
        stamp.find_first_not_of("0123456789", dot + 1) != std::string::npos ||
        stamp.find_first_not_of("0123456789") != dot)
        return false;
    // For "250.125" the blank must be at position 12, so five blanks lead. A stamp of 14
    // characters has its blank at 14, so nothing may stand before it.
    if (blank != std::max<std::size_t>(12, stamp.size())) return false;
    entry.ms = std::stod(stamp);
    entry.line = text.substr(blank + 1);
    return true;
}

// Stops at the first bad entry and leaves those before it in entries. A file without lines, or one
// that can't be opened, gives true and no entries.
bool readRecord(const std::string& path, std::vector<RecordEntry>& entries) {
    entries.clear();
    std::ifstream in(path, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        RecordEntry e;
        if (!parseRecordLine(text, e)) return false;
        entries.push_back(std::move(e));
    }
    return true;
}

// The process id keeps test runs in parallel from sharing a file. The file itself is not created
// here.
TempFile::TempFile(const std::string& name) : path("/tmp/psusim-loopback-" + std::to_string(::getpid()) + "-" + name) {}

TempFile::~TempFile() { std::remove(path.c_str()); }

}  // namespace simtest
