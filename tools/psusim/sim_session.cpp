/*
 * Serves one TCP client of the simulated supply: bytes read are split into lines, each line is
 * recorded and handed to the shared model, and answers wait in a queue until they are due. start()
 * needs a session already held by a shared_ptr, because the pending handlers keep the session
 * alive through shared_from_this(). Reading and writing overlap, and pumping_ allows one chain of
 * writes at a time. finish() ends it all: it sets closed_, which the handlers test before they go
 * on.
 */
#include "sim_session.h"

#include <cstdio>

namespace psusim {

SimSession::SimSession(asio::ip::tcp::socket socket, SupplyModel& model, TrafficRecord& record,
                       const ServerSettings& settings, std::function<void()> onEnd)
    : socket_(std::move(socket)), writeTimer_(socket_.get_executor()), tripTimer_(socket_.get_executor()),
      resetTimer_(socket_.get_executor()), model_(model), record_(record), settings_(settings),
      onEnd_(std::move(onEnd)) {}

void SimSession::start() {
    if (settings_.tripAfterMs >= 0) {
        tripTimer_.expires_after(std::chrono::milliseconds(settings_.tripAfterMs));
        tripTimer_.async_wait([self = shared_from_this()](asio::error_code ec) {
            if (!ec && !self->closed_) self->model_.trip();
        });
    }
    if (settings_.resetEveryMs >= 0) {
        // Counted from opened_, which is set at construction, whereas the trip time above counts
        // from start().
        resetTimer_.expires_at(opened_ + std::chrono::milliseconds(settings_.resetEveryMs));
        resetTimer_.async_wait([self = shared_from_this()](asio::error_code ec) {
            if (!ec && !self->closed_) self->finish(true);
        });
    }
    read();
}

// The window includes its start and excludes its end: with stallAfterMs 1000 and stallMs 500, a
// line received at 1000 or 1499 ms loses its answer, one at 1500 ms gets it.
bool SimSession::stalled(Clock::time_point at) const {
    if (settings_.stallAfterMs < 0) return false;
    const auto begins = opened_ + std::chrono::milliseconds(settings_.stallAfterMs);
    if (at < begins) return false;
    return settings_.stallMs < 0 || at < begins + std::chrono::milliseconds(settings_.stallMs);
}

void SimSession::read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](asio::error_code ec, std::size_t n) {
        if (self->closed_) return;
        if (ec) {
            // End of stream: answers still due go out first. Anything else: gone.
            if (ec == asio::error::eof) {
                // With a write chain under way, pump() closes the connection once the queue has
                // drained.
                self->peerDone_ = true;
                if (!self->pumping_) self->finish(false);
            } else {
                self->finish(false);
            }
            return;
        }
        for (const std::string& line : self->splitter_.feed(std::string_view(self->buffer_.data(), n)))
            if (!self->takeLine(line)) return;
        if (self->splitter_.pendingSize() > maxLineBytes) {
            std::fprintf(stderr, "psusim: line longer than %zu bytes, closing the connection\n", maxLineBytes);
            self->finish(false);
            return;
        }
        self->read();
    });
}

bool SimSession::takeLine(const std::string& line) {
    const auto received = Clock::now();
    record_.write(line);
    ++lines_;
    // The line that reaches the limit is recorded but not executed: with resetAfter 3 the third
    // line never gets to the model.
    if (settings_.resetAfter && lines_ >= settings_.resetAfter) {
        finish(true);
        return false;
    }
    auto answer = model_.handleLine(line);
    if (!answer || settings_.silent || endless_) return true;
    // A stalled supply still takes its commands; the answers are lost on the way.
    if (stalled(received)) return true;
    if (settings_.endlessFrom && lines_ >= settings_.endlessFrom) {
        // From here on one line that never ends: everything after is part of it.
        endless_ = true;
        // If answers are still being written, pump() turns to the endless line after the last of
        // them.
        if (!pumping_) pump();
        return true;
    }
    const auto delay = lines_ >= settings_.delayFrom ? settings_.delay : std::chrono::milliseconds(0);
    // Due times count from reception, so two lines arriving together with a delay of 200 ms are
    // both due at 200 ms, not at 200 and 400.
    queue_.push_back({received + delay, *answer + settings_.lineEnd});
    if (!pumping_) pump();
    return true;
}

void SimSession::writeEndless() {
    pumping_ = true;
    asio::async_write(socket_, asio::buffer(endlessChunk()),
                      [self = shared_from_this()](asio::error_code ec, std::size_t) {
                          if (self->closed_) return;
                          if (ec) {
                              self->finish(false);
                              return;
                          }
                          // About 30 MB a second: endless for the client, and no
                          // machine taken over by the two ends spinning.
                          self->writeTimer_.expires_after(std::chrono::milliseconds(2));
                          self->writeTimer_.async_wait([self](asio::error_code timerEc) {
                              if (!timerEc && !self->closed_) self->writeEndless();
                          });
                      });
}

const std::string& SimSession::endlessChunk() {
    // Static, because an asynchronous write only refers to the bytes and they must outlive the
    // call.
    static const std::string chunk(64 * 1024, 'x');
    return chunk;
}

void SimSession::pump() {
    if (closed_) return;
    if (queue_.empty()) {
        if (endless_) {
            writeEndless();
            return;
        }
        pumping_ = false;
        if (peerDone_) finish(false);
        return;
    }
    pumping_ = true;
    if (queue_.front().due <= Clock::now()) {
        writeFront();
        return;
    }
    writeTimer_.expires_at(queue_.front().due);
    // The error code can be ignored: finish() sets closed_ before it cancels this timer.
    writeTimer_.async_wait([self = shared_from_this()](asio::error_code) {
        if (!self->closed_) self->writeFront();
    });
}

void SimSession::writeFront() {
    // The entry stays in the queue until the write completes, since the buffer points into its
    // string. takeLine() may append meanwhile; push_back on a deque leaves references to its
    // elements valid.
    asio::async_write(socket_, asio::buffer(queue_.front().bytes),
                      [self = shared_from_this()](asio::error_code ec, std::size_t) {
                          if (self->closed_) return;
                          if (ec) {
                              self->finish(false);
                              return;
                          }
                          self->queue_.pop_front();
                          self->pump();
                      });
}

void SimSession::finish(bool abortive) {
    if (closed_) return;
    // Set before the cancels, so that handlers still to run return early and a second finish()
    // does nothing.
    closed_ = true;
    writeTimer_.cancel();
    tripTimer_.cancel();
    resetTimer_.cancel();
    asio::error_code ignored;
    if (abortive) {
        // Linger 0 makes the close send RST instead of FIN.
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    } else {
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }
    socket_.close(ignored);
    // Posted, not called, so the owner's callback runs only after finish() and its callers have
    // returned.
    asio::post(socket_.get_executor(), std::move(onEnd_));
}

}  // namespace psusim
