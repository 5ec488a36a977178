#pragma once
// The local control endpoint: scripts share the program's one connection to the
// supply through a Unix socket (and, if asked for, a TCP port on loopback). It
// serves at most eight clients on a thread of its own and never blocks on them:
// every socket is non-blocking, each client has a bounded output queue, and a
// client that does not read its answers is closed when its queue is full. Lines
// for the supply go into the link's command queue (see ControlTarget); each
// answer goes back to the client that asked, in the order its lines came.
// The program's own commands (ZARN:...) are carried out by the target.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/control_settings.h"
#include "session/control_sockets.h"
#include "session/control_target.h"

namespace psu {

class ControlEndpoint {
public:
    // A line that has not been answered within this gets the time-out error.
    static constexpr std::chrono::milliseconds answerDeadline{10000};
    // A client's answers waiting to be read, at most: room for the longest
    // answer line the link passes on (1 MiB) and more. Past it, the client is closed.
    static constexpr std::size_t outputLimit = 2 * 1024 * 1024;
    // A client's supply lines in the command queue at once (more wait their turn).
    static constexpr int pipelinedLines = 4;
    // Lines taken from a client and not answered yet; it is not read further meanwhile.
    static constexpr std::size_t pendingLimit = 32;
    // "CTRL> " lines in the communication log per second; the rest are counted.
    static constexpr int shownLinesPerSecond = 20;

    explicit ControlEndpoint(ControlTarget& target);
    ~ControlEndpoint();
    ControlEndpoint(const ControlEndpoint&) = delete;
    ControlEndpoint& operator=(const ControlEndpoint&) = delete;

    struct Opened {
        std::vector<std::string> listening;  // "/run/user/1000/zarnpsu/control.sock", "127.0.0.1:5025"
        std::vector<std::string> problems;   // what could not be opened, and why
    };
    // Opens what the settings name (the socket; the TCP port when Listen is set)
    // and serves from then on; running() when at least one of them is open.
    // A running endpoint is stopped first.
    Opened start(const ControlSettings& settings);
    // Closes every client and the sockets; the socket file goes.
    void stop();
    bool running() const { return thread_.joinable(); }

    int clientCount() const;
    uint16_t tcpPort() const { return tcp_.port(); }
    std::string socketPath() const { return unix_.path(); }

    struct Shared;  // what the link and the program's side hand results to

private:
    struct Client;
    struct Item;
    void serve();
    void acceptFrom(int listenFd, bool tcp);
    void readFrom(Client& c);
    void writeTo(Client& c);
    void takeLines(Client& c);
    void takeLine(Client& c, std::string_view line);
    // A line over the limit: the error line, then the connection ends.
    void overrun(Client& c);
    void dispatch(Client& c);
    void dispatchSupplyLine(Client& c, Item& item);
    void dispatchProgramCommand(Client& c, Item& item);
    void expire(Client& c, int64_t nowMs);
    void closeClient(Client& c, const std::string& why);
    void takeResults();
    void noteLine(std::string_view line);
    void flushLineCount(bool force);
    int pollTimeoutMs() const;

    ControlTarget& target_;
    UnixListener unix_;
    TcpListener tcp_;
    bool allowWrites_ = false;
    std::shared_ptr<Shared> shared_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    // The endpoint's thread only.
    std::vector<std::unique_ptr<Client>> clients_;
    uint64_t nextClientId_ = 0;
    uint64_t nextSerial_ = 0;
    int64_t lineWindowStartMs_ = 0;
    int linesShown_ = 0;
    int linesNotShown_ = 0;
};

}  // namespace psu
