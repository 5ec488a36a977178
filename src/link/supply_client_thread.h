#pragma once
// The worker thread of one connection to the supply: connects, identifies and
// configures the supply, then carries out one mailbox command per pass (mostly the
// measurement poll) until it is told to end, and hands the supply back to local
// control. It owns the socket; everyone else reaches it only through the mailbox.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "link/client_line_pacer.h"
#include "link/line_socket.h"
#include "link/link_state.h"
#include "link/resume_check.h"
#include "util/clock.h"

namespace psu {

class SupplyClientThread : public std::enable_shared_from_this<SupplyClientThread> {
public:
    // Created suspended; statusText_ starts as the host address.
    static std::shared_ptr<SupplyClientThread> create(LinkContext ctx, std::string host,
                                                      HandshakeKind kind = HandshakeKind::fresh());
    ~SupplyClientThread();

    // Runs execute() on its own thread, which keeps the object alive until it ends.
    void start();
    // The termination flag: looked at between passes and between handshake steps.
    void terminate() { terminated_ = true; }

    // How long the connect may take before it counts as failed.
    static constexpr std::chrono::milliseconds connectTimeout{5000};

private:
    SupplyClientThread(LinkContext ctx, std::string host, HandshakeKind kind);
    void execute();
    // Identify and configure the supply. False: the thread ends at once, without a
    // farewell (a supply not identified or not accepted, or not the run's on a resume).
    bool handshake();
    // The identity answer against what this connection may drive. False: refused,
    // reported, and the thread ends without a farewell.
    bool acceptIdentity(const std::string& answer);
    // Nothing identified within the receive time-out: ends the connection as a
    // failed try (reconnecting on) or asks the owner to disconnect.
    void notIdentified(std::error_code ec);
    void runPass();
    void poll();
    // A script client's line: sent, its answer read when it holds a query, and
    // the outcome handed back; the pass then polls as any other.
    void carryOutClientLine(ClientLine& line);
    void endSequence();
    // Withdraws the last-gasp socket first: a closed number may be reused at once.
    void closeSocket();
    void protectionRead();

    void showStatus();
    void report(const std::string& answer);
    void sendLine(std::string_view command);
    std::string recvLine();
    // One answer line within timeout; errors other than a time-out are reported as recvLine does.
    std::string recvLineFor(std::chrono::milliseconds timeout, std::error_code& ec);
    // One answer line within timeout (the receive time-out unless given); while a
    // poll is unanswered, the link counts as lost the moment silenceLimitMs has
    // passed since it was sent, not only when a receive gives up.
    std::string recvWatched(std::error_code& ec);
    std::string recvWatched(std::error_code& ec, std::chrono::milliseconds timeout);

    // Answers are matched to questions. A question whose answer did not come in
    // time leaves the link out of step: its answer may still come and would be read
    // as the answer to the next question. Out of step, nothing is asked or sent but
    // a marker, "*IDN?", whose answer is known (the accepted identity): every line
    // up to it is late and is discarded.
    // Sends the question when in step and reads its answer; a time-out puts the link out of step.
    std::string ask(std::string_view question, std::error_code& ec);
    void fallOutOfStep(int64_t askedAtTick);
    // One try, bounded by the receive time-out: a marker, then lines until the
    // identity that answers a marker sent after the unanswered question. True when
    // the link is in step again.
    bool resynchronise();
    // In the handshake: tries until in step. False when the thread was told to end
    // first, or the connection broke.
    bool catchUp();
    // Lines that arrived while no question was open answer nothing we asked: dropped
    // before the next question, so they cannot be taken for its answer.
    void discardStrayLines();
    // The link is lost: recorded, reported to the owner of the link, and with
    // reconnecting on the thread ends itself (farewell bounded in time).
    void linkFailed(const std::string& reason);
    void raisePriority();

    LinkContext ctx_;
    const HandshakeKind kind_;
    std::atomic<bool> terminated_{false};

    // Fields of the thread object.
    std::string statusText_;
    int32_t command_ = 0;
    std::string commandText_;
    std::shared_ptr<ClientLine> clientLine_;  // with mailbox::clientLine

    // State of one run.
    LineSocket socket_;
    std::string pendingLog_;
    bool detailed_ = false;
    bool pulsing_ = false;
    int32_t lastError_ = 0;
    int64_t lastReportTick_ = 0;
    int64_t lastPollTick_ = 0;
    int64_t nextStatusTick_ = 0;
    int64_t waitingSince_ = -1;  // tick of the first poll not answered yet; -1: none
    bool silenceReported_ = false;
    bool endingForLoss_ = false;  // ending itself for a reconnect
    bool ranLoop_ = false;        // the loop has begun: this connection counts run seconds
    std::string identity_;        // the accepted answer to "*IDN?": the resynchronising marker's answer
    bool outOfStep_ = false;
    int markersUnanswered_ = 0;    // markers sent whose answer has not been read
    int staleMarkers_ = 0;         // of those, sent before the question that put the link out of step
    bool strayPossible_ = false;   // a line went out whose answer, if any, was not read
    int discardedLines_ = 0;       // late lines dropped while out of step
    ClientLinePacer clientPacer_;  // the client lines' share of the link's time
};

// The port field as a TCP port: a decimal number from 1 to 65535 (blanks around it
// allowed), nothing otherwise; such a port is reported ("Invalid port: 70000") and
// never dialled, as the resolver would wrap it round.
std::optional<uint16_t> tcpPortNumber(const std::string& portText);
std::string invalidPortText(const std::string& portText);

// The Connect action's part: a new client thread for host and port text, started,
// and named in the link state. Returns it.
std::shared_ptr<SupplyClientThread> startClientThread(const LinkContext& ctx, const std::string& host,
                                                      const std::string& portText,
                                                      HandshakeKind kind = HandshakeKind::fresh());
// The Disconnect action's part: set the flag of the named thread and forget it.
void stopClientThread(LinkState& link);

}  // namespace psu
