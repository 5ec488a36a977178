#pragma once
// The TCP side of the simulated supply: listens, serves one connection at a
// time (the next client waits in the backlog until the current one has gone),
// records every received line and sends the model's answers, with the faults
// that the command line asked for.

#include "sim_options.h"
#include "supply_model.h"
#include "traffic_record.h"

#include <asio.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace psusim {

struct ServerSettings {
    std::chrono::milliseconds delay{0};
    bool silent = false;
    unsigned long resetAfter = 0;  // 0: never
    std::string lineEnd = "\r\n";
    long tripAfterMs = -1;             // < 0: never
    unsigned long delayFrom = 1;       // the delay applies from this line of a connection on
    unsigned long endlessFrom = 0;     // 0: never; else from this line on one endless answer
    unsigned long maxConnections = 0;  // 0: no limit
    long stallAfterMs = -1;            // < 0: never; else each connection stops answering this long after it opened
    long stallMs = -1;                 // how long it stays silent; < 0: for the rest of the connection
    long resetEveryMs = -1;            // < 0: never; else each connection is reset this long after it opened
    std::vector<IdentitySwap> identitySwaps;  // another supply from the given connection on
    ModelSettings model;                      // what a swapped-in supply is, but for its identity
    bool verbose = false;
};

class SimSession;

class TcpServer {
public:
    TcpServer(asio::io_context& io, SupplyModel& model, TrafficRecord& record, ServerSettings settings);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    asio::error_code listen(const asio::ip::tcp::endpoint& at);
    asio::ip::tcp::endpoint localEndpoint() const;
    void start();

private:
    void acceptNext();
    void sessionEnded();

    asio::io_context& io_;
    SupplyModel& model_;
    TrafficRecord& record_;
    ServerSettings settings_;
    asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<SimSession> session_;
    unsigned long accepted_ = 0;
    unsigned long ended_ = 0;
};

// "127.0.0.1:8462", "[::1]:8462".
std::string endpointText(const asio::ip::tcp::endpoint& ep);

}  // namespace psusim
