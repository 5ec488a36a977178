/*
 * Serves connections strictly one after another on a single acceptor. Once listen() has succeeded,
 * start() arms one accept; its handler creates the session, and only that session's end callback
 * arms the next accept. The model is shared by successive connections, so its state carries over
 * unless an identity swap replaces it.
 */
#include "tcp_server.h"

#include "sim_session.h"

#include <cstdio>

namespace psusim {

std::string endpointText(const asio::ip::tcp::endpoint& ep) {
    const std::string address = ep.address().to_string();
    const std::string port = std::to_string(ep.port());
    return ep.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

TcpServer::TcpServer(asio::io_context& io, SupplyModel& model, TrafficRecord& record, ServerSettings settings)
    : io_(io), model_(model), record_(record), settings_(std::move(settings)), acceptor_(io) {}

TcpServer::~TcpServer() = default;

// Each step runs only if the previous one succeeded, so the first error is the one returned.
// Closing uses its own error code to keep that reason intact.
asio::error_code TcpServer::listen(const asio::ip::tcp::endpoint& at) {
    asio::error_code ec;
    acceptor_.open(at.protocol(), ec);
    // A restarted sim must get its port back while old connections linger.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        asio::error_code ignored;
        acceptor_.close(ignored);
    }
    return ec;
}

asio::ip::tcp::endpoint TcpServer::localEndpoint() const {
    asio::error_code ec;
    return acceptor_.local_endpoint(ec);
}

void TcpServer::start() { acceptNext(); }

void TcpServer::acceptNext() {
    acceptor_.async_accept([this](asio::error_code ec, asio::ip::tcp::socket socket) {
        // Closing the acceptor completes a pending accept with this code; rearming here would keep
        // a stopped server going.
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            if (settings_.verbose) std::fprintf(stderr, "psusim: accept failed: %s\n", ec.message().c_str());
            acceptNext();
            return;
        }
        if (settings_.verbose) {
            asio::error_code peerEc;
            auto peer = socket.remote_endpoint(peerEc);
            std::fprintf(stderr, "psusim: connection from %s\n", peerEc ? "?" : endpointText(peer).c_str());
        }
        // Between two connections someone put another supply at the address.
        if (const auto identity = swapAtConnection(settings_.identitySwaps, ++accepted_)) {
            ModelSettings other = settings_.model;
            other.identity = *identity;
            // Assigned in place because model_ is a reference: set-points, status and queued
            // errors start afresh.
            model_ = SupplyModel(other);
            if (settings_.verbose) std::fprintf(stderr, "psusim: now answering as %s\n", identity->c_str());
        }
        session_ =
            std::make_shared<SimSession>(std::move(socket), model_, record_, settings_, [this] { sessionEnded(); });
        session_->start();
    });
}

void TcpServer::sessionEnded() {
    session_.reset();
    ++ended_;
    if (settings_.verbose) std::fprintf(stderr, "psusim: connection closed\n");
    // With a limit of 2, the first end gives 1 and accepts again; the second closes the acceptor
    // and stops the whole io_context.
    if (settings_.maxConnections && ended_ >= settings_.maxConnections) {
        asio::error_code ignored;
        acceptor_.close(ignored);
        io_.stop();
        return;
    }
    acceptNext();
}

}  // namespace psusim
