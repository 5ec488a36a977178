/*
 * Serves a line protocol to programs of the same user over a Unix socket and, if set, a TCP port,
 * all from one thread. In each pass serve polls the sockets, takes results, reads bytes, cuts them
 * into Items, dispatches these to the ControlTarget and sends finished replies in the order their
 * lines came. Results arrive from other threads through Shared, which wakes the poll with an
 * eventfd. They carry a client id and a serial instead of pointers, because the client or the item
 * may be gone by then.
 */
#include "session/control_endpoint.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "session/control_protocol.h"
#include "util/clock.h"

namespace psu {

using control::ControlError;
using control::errorLine;

// Results of lines and commands, handed over from other threads: the link's
// client thread and the window thread post here and never wait.
struct ControlEndpoint::Shared {
    struct Result {
        uint64_t client = 0;
        uint64_t serial = 0;
        std::optional<std::string> reply;  // the line for the client; none for a write that went out
    };

    // The descriptor is tested and written under the lock that stop holds while closing it, so a
    // late result cannot write to a closed or reused descriptor. The callbacks hold a shared_ptr
    // to this struct, which therefore outlives the endpoint if need be.
    void post(Result result) {
        std::lock_guard<std::mutex> g(lock);
        if (wakeFd < 0) return;  // the endpoint has stopped: nobody is left to answer
        results.push_back(std::move(result));
        const uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    // Guards results and the closing of wakeFd. The serving thread reads wakeFd without it, since
    // start sets it before that thread begins and stop clears it after the join.
    std::mutex lock;
    std::vector<Result> results;
    int wakeFd = -1;
    // Atomic because clientCount and the state command's callback may read it on other threads.
    std::atomic<int> clients{0};
};

// One line of a client, from the moment it was read until its answer is out.
struct ControlEndpoint::Item {
    // Drawn from one counter for all clients; takeResults finds the item by it.
    uint64_t serial = 0;
    bool done = false;        // reply holds what goes back (nothing for a write that went out)
    bool dispatched = false;  // handed to the link or to the program
    bool program = false;
    control::ProgramCommand command;
    std::string text;       // a supply line
    bool answered = false;  // the supply line holds a query
    std::optional<std::string> reply;
    // On the tickCount clock; set at dispatch and without meaning before it.
    int64_t deadlineMs = 0;
    // Set for a supply line the link has accepted. Kept here so that the line can be withdrawn
    // while the link still holds it.
    std::shared_ptr<ClientLine> line;
};

struct ControlEndpoint::Client {
    uint64_t id = 0;
    int fd = -1;
    std::string name;  // for the log: "unix socket, pid 1234" or "127.0.0.1:40712"
    std::string in;
    // Moving this offset saves erasing the front of `in` for each line; takeLines trims the buffer
    // now and then. The unread part is in.size() - consumed.
    std::size_t consumed = 0;  // bytes of `in` already taken as lines
    std::string out;
    std::deque<Item> items;
    bool readEnded = false;  // the client sent its last line (or half-closed)
    bool closed = false;
};

namespace {

constexpr std::size_t readChunk = 16 * 1024;

// No text for `sent`: the item is then done without a reply and leaves the queue silently.
std::optional<std::string> replyFor(const ClientLineOutcome& outcome) {
    using K = ClientLineOutcome::Kind;
    switch (outcome.kind) {
    case K::answered:
        return outcome.answer;
    case K::sent:
        return std::nullopt;
    case K::timedOut:
        return errorLine(ControlError::timedOut);
    case K::notConnected:
        return errorLine(ControlError::notConnected);
    case K::linkLost:
        return errorLine(ControlError::linkLost);
    }
    return std::nullopt;
}

}  // namespace

ControlEndpoint::ControlEndpoint(ControlTarget& target) : target_(target) {}

ControlEndpoint::~ControlEndpoint() { stop(); }

int ControlEndpoint::clientCount() const { return shared_ ? shared_->clients.load() : 0; }

// The two listeners are opened independently, and one of them is enough to run; what failed is
// returned in problems. If neither opens, no thread is started. The stop at the top makes a second
// start a restart with new settings.
ControlEndpoint::Opened ControlEndpoint::start(const ControlSettings& settings) {
    stop();
    Opened opened;
    const std::string path = QFile::encodeName(controlSocketPath(settings)).toStdString();
    if (std::string why = unix_.open(path); why.empty())
        opened.listening.push_back(path);
    else
        opened.problems.push_back("Control endpoint: socket not opened: " + why);
    if (settings.listen) {
        const std::string host = settings.listen->host.toStdString();
        if (std::string why = tcp_.open(host, settings.listen->port); why.empty())
            opened.listening.push_back(tcp_.addressText());
        else
            opened.problems.push_back("Control endpoint: TCP port not opened: " + why);
    }
    if (opened.listening.empty()) return opened;
    allowWrites_ = settings.allowWrites;
    // A new Shared for each start: callbacks left from an earlier run still hold the old one,
    // whose wakeFd is -1, and their results are dropped there.
    shared_ = std::make_shared<Shared>();
    // Non-blocking, so that neither a posting thread nor the serving thread can hang on it.
    shared_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stopping_ = false;
    lineWindowStartMs_ = tickCount();
    thread_ = std::thread([this] { serve(); });
    return opened;
}

// Can be called repeatedly and before any start, as the joinable test skips the thread's part. The
// flag is set before the wake-up so that the thread sees it on leaving poll, and the join comes
// before the close because the thread polls that descriptor until its end.
void ControlEndpoint::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        const uint64_t one = 1;
        (void)!::write(shared_->wakeFd, &one, sizeof one);
        thread_.join();
        // The thread has ended, but the link and the window may still be posting results.
        std::lock_guard<std::mutex> g(shared_->lock);
        ::close(shared_->wakeFd);
        shared_->wakeFd = -1;
        shared_->clients = 0;
    }
    unix_.close();
    tcp_.close();
}

// ---- The thread -------------------------------------------------------------------

void ControlEndpoint::serve() {
    (void)::prctl(PR_SET_NAME, "psu control", 0UL, 0UL, 0UL);  // for profilers and the benches
    std::vector<pollfd> fds;
    std::vector<Client*> polled;
    while (!stopping_) {
        fds.clear();
        polled.clear();
        // The first three places are fixed: wake-up, Unix listener, TCP listener. Clients follow
        // from 3 on, so fds[3 + i] belongs to polled[i].
        fds.push_back({shared_->wakeFd, POLLIN, 0});
        fds.push_back({unix_.fd(), POLLIN, 0});
        fds.push_back({tcp_.fd(), POLLIN, 0});
        for (auto& c : clients_) {
            short events = 0;
            // Not read further while its lines wait: a busy client cannot make us hold more.
            if (!c->readEnded && c->in.size() - c->consumed <= control::maxLineBytes && c->items.size() < pendingLimit)
                events |= POLLIN;
            if (!c->out.empty()) events |= POLLOUT;
            // Nothing to read or write: left out, or a peer that hung up would wake the loop at once, again and again.
            fds.push_back({events ? c->fd : -1, events, 0});
            polled.push_back(c.get());
        }
        (void)::poll(fds.data(), fds.size(), pollTimeoutMs());
        if (stopping_) break;
        if (fds[0].revents) {
            // One read sets the counter back to 0 however many results were posted; otherwise poll
            // would return at once again. It comes before takeResults, so a result posted after
            // the swap raises the counter anew and wakes the next poll.
            uint64_t count = 0;
            (void)!::read(shared_->wakeFd, &count, sizeof count);
        }
        takeResults();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[3 + i].revents;
            // Hang-ups and errors go to readFrom as well, where recv tells an orderly end from a
            // failure.
            if (revents & (POLLIN | POLLHUP | POLLERR)) readFrom(*polled[i]);
        }
        // Accepted after the reads: a new client has no entry in polled and is first polled in the
        // next pass.
        if (fds[1].revents & POLLIN) acceptFrom(unix_.fd(), false);
        if (fds[2].revents & POLLIN) acceptFrom(tcp_.fd(), true);

        const int64_t now = tickCount();
        for (auto& c : clients_) {
            if (c->closed) continue;
            // Answers that go out make room for more lines: on until nothing moves.
            bool moved = true;
            while (moved && !c->closed) {
                // expire runs before dispatch because a line that has timed out no longer counts
                // as in flight and makes room for the next.
                takeLines(*c);
                expire(*c, now);
                dispatch(*c);
                moved = false;
                // Replies leave from the front alone. If the second of three lines is answered
                // first, it waits here until the first is done, so a client can match answers to
                // its lines by order.
                while (!c->items.empty() && c->items.front().done) {
                    if (c->items.front().reply) c->out += *c->items.front().reply + '\n';
                    c->items.pop_front();
                    // A freed place lets takeLines go on with lines already in `in`. Poll would
                    // not report those bytes again, since they have left the socket.
                    moved = true;
                }
                if (c->out.size() > outputLimit) break;
            }
            writeTo(*c);
            if (c->closed) continue;
            // Checked after writeTo, so what counts is what the socket would not take.
            if (c->out.size() > outputLimit)
                closeClient(*c,
                            "closed: it did not read its answers (" + std::to_string(outputLimit) + " bytes waiting)");
            else if (c->readEnded && c->items.empty() && c->out.empty())
                closeClient(*c, "disconnected");
        }
        // Closed clients are removed at the end of the pass, because polled and the loops above
        // still refer to them until then.
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->closed; }),
                       clients_.end());
        shared_->clients = static_cast<int>(clients_.size());
        flushLineCount(false);
    }
    for (auto& c : clients_) closeClient(*c, "disconnected: the control endpoint stopped");
    clients_.clear();
    flushLineCount(true);
}

// 100 ms at most, less when a dispatched item is due sooner: 30 ms before a deadline gives 30, a
// passed deadline 0. Items not yet dispatched have no deadline and are left out.
int ControlEndpoint::pollTimeoutMs() const {
    // The count of lines not shown goes out within a second; deadlines are met on time.
    int64_t wait = 100;
    const int64_t now = tickCount();
    for (const auto& c : clients_)
        for (const Item& item : c->items)
            if (item.dispatched && !item.done) wait = std::min(wait, std::max<int64_t>(0, item.deadlineMs - now));
    return static_cast<int>(wait);
}

// Empties the backlog until accept4 fails, so the listening socket must be non-blocking. The
// accepted socket needs its own SOCK_NONBLOCK, as readFrom calls recv until it would block.
void ControlEndpoint::acceptFrom(int listenFd, bool tcp) {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // Only this user's programs drive the supply through us.
        std::string name;
        std::optional<uid_t> uid;
        if (tcp) {
            uid = tcpPeerUid(fd);
            name = tcpPeerText(fd);
        } else if (const auto peer = unixPeer(fd)) {
            uid = peer->uid;
            name = "unix socket, pid " + std::to_string(peer->pid);
        }
        // A peer whose user cannot be determined is refused like one of another user.
        if (!uid || *uid != ::geteuid()) {
            target_.note("Control endpoint: refused a client of " +
                         (uid ? "user id " + std::to_string(*uid) : std::string("an unknown user")) + " (" +
                         (name.empty() ? std::string("unix socket") : name) + ")");
            ::close(fd);
            continue;
        }
        // Clients closed earlier in this pass still count here until serve removes them.
        if (clients_.size() >= static_cast<std::size_t>(control::maxClients)) {
            const std::string line =
                errorLine(ControlError::tooManyClients, "at most " + std::to_string(control::maxClients)) + '\n';
            (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            target_.note("Control endpoint: refused a client (" + name + "): at most " +
                         std::to_string(control::maxClients) + " at once");
            continue;
        }
        auto c = std::make_unique<Client>();
        // Descriptors are reused by the system, ids are not; a late result for a closed client
        // thus cannot reach a newer one.
        c->id = ++nextClientId_;
        c->fd = fd;
        c->name = name;
        target_.note("Control client " + std::to_string(c->id) + " connected (" + name + ")");
        clients_.push_back(std::move(c));
        shared_->clients = static_cast<int>(clients_.size());
    }
}

// Reads until the socket is empty, ended or failed, or enough is buffered. It does not look at
// line ends; takeLines does that later in the pass.
void ControlEndpoint::readFrom(Client& c) {
    if (c.readEnded || c.closed) return;
    char buffer[readChunk];
    for (;;) {
        // Tested before each recv, so the unread part stays within maxLineBytes plus one chunk of
        // 16 KiB. Being above the limit is no error yet: it may be several short lines.
        if (c.in.size() - c.consumed > control::maxLineBytes) return;
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.in.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            // The client may have closed just its sending side. serve closes the connection once
            // items and `out` are both empty.
            c.readEnded = true;  // its answers still go out
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closeClient(c, std::string("disconnected: ") + std::strerror(errno));
        }
        return;
    }
}

// Sends as much as the socket takes. The rest stays in `out`, and while that is not empty serve
// asks for POLLOUT. MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE,
// which would end the program.
void ControlEndpoint::writeTo(Client& c) {
    while (!c.out.empty() && !c.closed) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EINTR) continue;
        closeClient(c, "disconnected");
    }
}

// Cuts complete lines from `in` until pendingLimit items wait; further lines stay in the buffer,
// which in turn stops the reading.
void ControlEndpoint::takeLines(Client& c) {
    while (!c.closed && c.items.size() < pendingLimit) {
        const std::size_t end = c.in.find_first_of("\r\n", c.consumed);
        // Without a line end this is the length so far, so a line that is too long is noticed
        // before its end arrives.
        const std::size_t length = (end == std::string::npos ? c.in.size() : end) - c.consumed;
        if (length > control::maxLineBytes) {
            overrun(c);
            return;
        }
        if (end == std::string::npos) {
            // The last line of a client that ended without a line end counts too.
            if (c.readEnded && length > 0) {
                const std::string last = c.in.substr(c.consumed);
                c.consumed = c.in.size();
                takeLine(c, last);
            }
            break;
        }
        // For "a\r\nb\n" the first line is "a" and consumed moves from 0 to 3, past both end
        // characters; the second is "b" and consumed becomes 5, the size, so the buffer is emptied
        // below.
        const std::string line = c.in.substr(c.consumed, length);
        // CR LF is one line end; a CR LF split over two reads only costs an empty line.
        c.consumed = end + (c.in[end] == '\r' && end + 1 < c.in.size() && c.in[end + 1] == '\n' ? 2 : 1);
        takeLine(c, line);
    }
    // Erasing moves the remaining bytes, so it waits until everything is consumed or more than 16
    // KiB have piled up.
    if (c.consumed > 0 && (c.consumed == c.in.size() || c.consumed > readChunk)) {
        c.in.erase(0, c.consumed);
        c.consumed = 0;
    }
}

void ControlEndpoint::overrun(Client& c) {
    // The whole connection goes: where its next line would begin is not known.
    for (Item& item : c.items)
        if (item.line) item.line->withdrawn = true;
    // Lines still waiting get no answer; the error follows the replies already in `out`.
    c.items.clear();
    const std::string limit = std::to_string(control::maxLineBytes);
    c.out += errorLine(ControlError::inputOverrun, "line longer than " + limit + " bytes") + '\n';
    // One attempt to send before closing. If it closes the client itself, closeClient returns at
    // once.
    writeTo(c);
    closeClient(c, "closed: a line longer than " + limit + " bytes");
}

void ControlEndpoint::takeLine(Client& c, std::string_view text) {
    const control::ParsedLine parsed = control::parseLine(text);
    using K = control::ParsedLine::Kind;
    if (parsed.kind == K::empty) return;
    // Logged before the checks, so refused and protected lines show in the log too.
    noteLine(text);
    Item item;
    item.serial = ++nextSerial_;
    // Queries and program commands that change nothing pass even when writes are not allowed.
    const bool write = parsed.kind == K::write || (parsed.kind == K::program && parsed.program.changes());
    if (parsed.kind == K::refused) {
        // Queued as a finished item instead of being written to `out` at once, so the error keeps
        // its place among the answers to earlier lines.
        item.done = true;
        item.reply = errorLine(parsed.error);
    } else if (write && !allowWrites_) {
        item.done = true;
        item.reply = errorLine(ControlError::commandProtected);
    } else if (parsed.kind == K::program) {
        item.program = true;
        item.command = parsed.program;
    } else {
        item.text = std::string(text);
        item.answered = parsed.answered;
    }
    c.items.push_back(std::move(item));
}

// In order: supply lines go on while no program command waits before them (a
// few at a time); a program command waits until everything before it is
// answered, and everything after it waits for it, so a script that sends
// "ZARN:VOLT 5" and then "meas:volt?" asks after the set-point went out.
void ControlEndpoint::dispatch(Client& c) {
    int inFlight = 0;
    bool allBeforeDone = true;
    for (Item& item : c.items) {
        if (item.done) continue;
        if (item.program) {
            if (!item.dispatched && allBeforeDone) dispatchProgramCommand(c, item);
            // Returns even if the command was dispatched just now: its result comes through
            // Shared, so it cannot be done yet, and nothing behind it may start.
            return;
        }
        allBeforeDone = false;
        if (item.dispatched) {
            ++inFlight;
            continue;
        }
        if (inFlight >= pipelinedLines) return;
        dispatchSupplyLine(c, item);
        ++inFlight;
    }
}

void ControlEndpoint::dispatchSupplyLine(Client& c, Item& item) {
    item.dispatched = true;
    item.deadlineMs = tickCount() + answerDeadline.count();
    // Asked for each line as it goes out, since the link may have dropped while the line waited
    // its turn.
    if (!target_.supplyReady()) {
        item.done = true;
        item.reply = errorLine(ControlError::notConnected);
        return;
    }
    auto line = std::make_shared<ClientLine>();
    line->text = item.text;
    line->answered = item.answered;
    // Captures the shared state and two numbers, not the endpoint or the item, because the link
    // may call this on its own thread after both have gone.
    line->done = [shared = shared_, client = c.id, serial = item.serial](ClientLineOutcome outcome) {
        shared->post({client, serial, replyFor(outcome)});
    };
    item.line = line;
    if (!target_.queueSupplyLine(line)) {
        // The link did not take the line, so there is nothing to withdraw later.
        item.line.reset();
        item.done = true;
        item.reply = errorLine(ControlError::queueOverflow);
    }
}

void ControlEndpoint::dispatchProgramCommand(Client& c, Item& item) {
    item.dispatched = true;
    item.deadlineMs = tickCount() + answerDeadline.count();
    const auto shared = shared_;
    const uint64_t client = c.id;
    const uint64_t serial = item.serial;
    ControlTarget::Done done = [shared, client, serial](CommandOutcome outcome) {
        // Success has no reply, as with a supply write; a client hears of a changing command when
        // it fails or times out.
        shared->post(
            {client, serial, outcome.ok ? std::nullopt : std::optional(errorLine(outcome.error, outcome.detail))});
    };
    using N = control::ProgramCommand::Name;
    const control::ProgramCommand& command = item.command;
    switch (command.name) {
    case N::state:
        target_.readState([shared, client, serial](ControlState state) {
            // Filled in here, because the number of clients is known to the endpoint and not to
            // the target.
            state.clients = shared->clients;
            shared->post({client, serial, controlStateJson(state)});
        });
        break;
    case N::start:
    case N::stop:
        target_.startStop(command.name == N::start, std::move(done));
        break;
    case N::restart:
        target_.restart(std::move(done));
        break;
    case N::load:
        target_.loadSequence(command.path, std::move(done));
        break;
    case N::voltage:
    case N::current:
        target_.enterSetpoint(command.name == N::voltage, command.value, std::move(done));
        break;
    case N::output:
        target_.switchOutput(command.on, std::move(done));
        break;
    case N::logRow:
        target_.writeLogRow(std::move(done));
        break;
    }
}

// Time counts from dispatch, so lines waiting behind a slow one do not expire with it. A program
// command has no line to withdraw: "timed out" then means that no result came in time, not that
// the command was not carried out.
void ControlEndpoint::expire(Client& c, int64_t nowMs) {
    for (Item& item : c.items) {
        if (!item.dispatched || item.done || item.deadlineMs > nowMs) continue;
        // Withdrawn: should the link still come to it, it is not sent.
        if (item.line) item.line->withdrawn = true;
        item.done = true;
        item.reply = errorLine(ControlError::timedOut);
    }
}

void ControlEndpoint::takeResults() {
    std::vector<Shared::Result> results;
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        // The swap keeps the lock short, so posting threads are not held up while the results are
        // matched to their items.
        results.swap(shared_->results);
    }
    for (Shared::Result& r : results) {
        const auto c = std::find_if(clients_.begin(), clients_.end(), [&](const auto& k) { return k->id == r.client; });
        // A client that has gone, or a line that timed out: the result reaches nobody.
        if (c == clients_.end() || (*c)->closed) continue;
        for (Item& item : (*c)->items) {
            if (item.serial != r.serial) continue;
            // An item that has timed out but still waits behind others keeps its error; the late
            // result is dropped.
            if (!item.done) {
                item.done = true;
                item.reply = std::move(r.reply);
            }
            break;
        }
    }
}

// Withdraws what the link still holds and closes the socket, but leaves the object in clients_ for
// serve to remove. The closed flag makes a second call do nothing, so one client gets one closing
// note.
void ControlEndpoint::closeClient(Client& c, const std::string& why) {
    if (c.closed) return;
    for (Item& item : c.items)
        if (item.line) item.line->withdrawn = true;
    c.items.clear();
    ::close(c.fd);
    c.fd = -1;
    c.closed = true;
    target_.note("Control client " + std::to_string(c.id) + " " + why);
}

void ControlEndpoint::noteLine(std::string_view line) {
    // Comes first, so that a line arriving after a quiet second opens a new window instead of
    // counting against the old one.
    flushLineCount(false);
    if (linesShown_ < shownLinesPerSecond) {
        ++linesShown_;
        target_.note("CTRL> " + control::shownLine(line));
    } else {
        ++linesNotShown_;
    }
}

// Closes the one-second window: reports how many lines went unshown, if any did, and sets both
// counters to 0. force, used as the thread ends, reports without waiting for the second to pass.
void ControlEndpoint::flushLineCount(bool force) {
    const int64_t now = tickCount();
    if (!force && now - lineWindowStartMs_ < 1000) return;
    if (linesNotShown_ > 0) target_.note("CTRL> ... (" + std::to_string(linesNotShown_) + " more lines from clients)");
    lineWindowStartMs_ = now;
    linesShown_ = 0;
    linesNotShown_ = 0;
}

}  // namespace psu
