// A connection that the supply has reset or closed stays failed: every later
// operation reports the same error at once instead of waiting out its time-out.

#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <thread>

#include "link/line_socket.h"
#include "link_fixture.h"

using namespace psutest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Far above what an operation that fails at once takes, even on a loaded machine
// under the sanitizers, and far below the time-outs handed to the operations.
constexpr auto atOnce = 1500ms;
constexpr auto longTimeout = 10s;

struct Peer {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    asio::ip::tcp::socket peer{io};

    std::string port() const { return std::to_string(acceptor.local_endpoint().port()); }
};

enum class PeerEnd { Close, Reset };
enum class FirstOp { Recv, Send };

}  // namespace

TEST(FailedLineSocket, EveryOperationAfterAnErrorFailsAtOnceWithThatError) {
    const struct {
        const char* name;
        PeerEnd end;
        FirstOp first;
    } cases[] = {
        {"orderly close, then a receive (zero-byte read)", PeerEnd::Close, FirstOp::Recv},
        {"reset, then a receive", PeerEnd::Reset, FirstOp::Recv},
        {"reset, then sends until one fails", PeerEnd::Reset, FirstOp::Send},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        psu::LineSocket sock;
        std::thread acceptor([&] { peer.acceptor.accept(peer.peer); });
        ASSERT_FALSE(sock.connect("127.0.0.1", peer.port(), 2s));
        acceptor.join();
        if (c.end == PeerEnd::Reset) peer.peer.set_option(asio::socket_base::linger(true, 0));
        peer.peer.close();

        std::error_code first;
        std::string line;
        if (c.first == FirstOp::Recv) {
            first = sock.recvLine(line, longTimeout);
        } else {
            // Sends go into the socket buffer until the reset has arrived.
            const auto deadline = Clock::now() + 10s;
            while (!first && Clock::now() < deadline) first = sock.send("outp 1\r\n", longTimeout);
        }
        ASSERT_TRUE(first);
        ASSERT_FALSE(psu::isTimeout(first)) << first.message();

        for (int round = 0; round < 3; ++round) {
            auto begin = Clock::now();
            EXPECT_EQ(sock.send("meas:volt?\r\n", longTimeout), first);
            EXPECT_LT(Clock::now() - begin, atOnce);
            begin = Clock::now();
            line = "stale";
            EXPECT_EQ(sock.recvLine(line, longTimeout), first);
            EXPECT_EQ(line, "");
            EXPECT_LT(Clock::now() - begin, atOnce);
            begin = Clock::now();
            EXPECT_FALSE(sock.canRead(longTimeout));
            EXPECT_EQ(sock.lastError(), first);
            EXPECT_LT(Clock::now() - begin, atOnce);
        }
    }
}

TEST(FailedLineSocket, ANewConnectionStartsClean) {
    Peer first;
    psu::LineSocket sock;
    std::thread acceptor([&] { first.acceptor.accept(first.peer); });
    ASSERT_FALSE(sock.connect("127.0.0.1", first.port(), 2s));
    acceptor.join();
    first.peer.close();
    std::string line;
    ASSERT_TRUE(sock.recvLine(line, 2s));

    Peer second;
    std::thread acceptor2([&] { second.acceptor.accept(second.peer); });
    ASSERT_FALSE(sock.connect("127.0.0.1", second.port(), 2s));
    acceptor2.join();
    EXPECT_FALSE(sock.send("*IDN?\r\n", 2s));
    asio::write(second.peer, asio::buffer(std::string("DELTA\r\n")));
    ASSERT_FALSE(sock.recvLine(line, 2s));
    EXPECT_EQ(line, "DELTA");
}

namespace {

// The client thread with a receive time-out far longer than the test allows, so a
// thread that waits on a dead connection cannot end in time.
void raiseTimeout(LinkFixture& f) { f.link->receiveTimeoutMs = static_cast<int32_t>(longTimeout.count() * 1000); }

std::vector<std::string> linesWithPrefix(LinkFixture& f, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& l : f.reports->statusLines())
        if (startsWith(l, prefix)) out.push_back(l);
    return out;
}

}  // namespace

TEST(FailedLink, AResetAtAPollEndsTheThreadWithinAPass) {
    // The eleven handshake lines pass; the first poll line makes the supply reset.
    SimProcess sim({"--reset-after", "12"});
    LinkFixture f;
    f.connect(sim.portText());
    raiseTimeout(f);
    ASSERT_TRUE(f.reports->waitForStatusPrefix("Recv error: ", 20s));
    const auto reset = Clock::now();
    ASSERT_TRUE(f.waitEnded(5s)) << "the thread waits on a dead connection";
    EXPECT_LT(Clock::now() - reset, 5s);

    // The next send reports the same error, and so does the farewell; the end
    // line carries that error, not a time-out.
    const auto recvErrors = linesWithPrefix(f, "Recv error: ");
    const std::string code = recvErrors.front().substr(12, recvErrors.front().find('\t') - 12);
    const auto sendErrors = linesWithPrefix(f, "Send error: ");
    ASSERT_GE(sendErrors.size(), 2u);
    for (auto& l : sendErrors) EXPECT_TRUE(startsWith(l, "Send error: " + code + "\t")) << l;
    const auto lines = f.reports->statusLines();
    auto ending = std::find(lines.begin(), lines.end(), "Ending...");
    ASSERT_NE(ending, lines.end());
    EXPECT_EQ(lines.back(), code + "\t");
}

TEST(FailedLink, AResetDuringThePulseBurstReportsEverySendAndEndsTheThread) {
    // No polls: the handshake's eleven lines, then the burst; its ninth line resets.
    SimProcess sim({"--reset-after", "20"});
    LinkFixture f;
    f.link->setMeasurementPaused(true);
    f.link->queueCommand(psu::mailbox::idle);
    f.connect(sim.portText());
    raiseTimeout(f);
    ASSERT_TRUE(f.reports->waitForStatus("Running...", 20s));
    const auto burst = Clock::now();
    ASSERT_TRUE(f.queueTaken(psu::mailbox::pulseBurst));
    ASSERT_TRUE(f.waitEnded(10s)) << "the thread waits on a dead connection";
    EXPECT_LT(Clock::now() - burst, 10s);

    const auto rec = sim.lines();
    ASSERT_EQ(rec.size(), 20u);
    EXPECT_EQ(rec.back(), "outp 1");
    // 43 burst lines after the one that reset, then the farewell: at most the
    // one that was on its way when the reset came goes out without an error.
    const auto sendErrors = linesWithPrefix(f, "Send error: ");
    EXPECT_GE(sendErrors.size(), 42u);
    for (auto& l : sendErrors) EXPECT_EQ(l, sendErrors.front());
    EXPECT_GE(f.reports->countPosted(Report::disconnectWanted), 42);
}
