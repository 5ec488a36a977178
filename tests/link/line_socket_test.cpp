// The line socket against a raw loopback peer, to see the bytes themselves.

#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <thread>

#include "link/line_socket.h"

using namespace std::chrono_literals;

namespace {

// A peer that accepts one connection and lets the test write and read raw bytes.
struct RawPeer {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    asio::ip::tcp::socket peer{io};

    std::string port() const { return std::to_string(acceptor.local_endpoint().port()); }
    void accept() { acceptor.accept(peer); }
    void write(const std::string& bytes) { asio::write(peer, asio::buffer(bytes)); }
    std::string readExactly(std::size_t n) {
        std::string out(n, '\0');
        asio::read(peer, asio::buffer(out));
        return out;
    }
};

}  // namespace

TEST(LineSocket, SendsBytesAsGivenAndSplitsAnswersAtAnyLineEnd) {
    RawPeer peer;
    psu::LineSocket sock;
    std::thread acceptor([&] { peer.accept(); });
    ASSERT_FALSE(sock.connect("127.0.0.1", peer.port(), 2s));
    acceptor.join();

    ASSERT_FALSE(sock.send("*IDN?\r\n", 1s));
    EXPECT_EQ(peer.readExactly(7), "*IDN?\r\n");

    peer.write("one\rtwo\nthree\r\nfour\r");
    std::string line;
    for (std::string expected : {"one", "two", "three", "four"}) {
        ASSERT_FALSE(sock.recvLine(line, 1s));
        EXPECT_EQ(line, expected);
    }
    // The LF of a CR LF that arrives on its own belongs to the line before.
    peer.write("\nfive\r\n");
    ASSERT_FALSE(sock.recvLine(line, 1s));
    EXPECT_EQ(line, "five");
}

TEST(LineSocket, ATimeOutKeepsWhatArrivedForTheNextRead) {
    RawPeer peer;
    psu::LineSocket sock;
    std::thread acceptor([&] { peer.accept(); });
    ASSERT_FALSE(sock.connect("127.0.0.1", peer.port(), 2s));
    acceptor.join();

    EXPECT_FALSE(sock.canRead(50ms));
    peer.write("12.5,0.2");
    std::string line = "stale";
    auto begin = std::chrono::steady_clock::now();
    auto ec = sock.recvLine(line, 200ms);
    EXPECT_TRUE(psu::isTimeout(ec));
    EXPECT_EQ(ec.value(), ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 190ms);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(sock.canRead(0ms));
    peer.write("5,0,8\r\n");
    ASSERT_FALSE(sock.recvLine(line, 1s));
    EXPECT_EQ(line, "12.5,0.25,0,8");
    EXPECT_FALSE(sock.lastError());
}

TEST(LineSocket, ALineUpToTheLimitPassesALongerOneIsCutAndTheRestSkipped) {
    RawPeer peer;
    psu::LineSocket sock;
    std::thread acceptor([&] { peer.accept(); });
    ASSERT_FALSE(sock.connect("127.0.0.1", peer.port(), 2s));
    acceptor.join();
    const std::size_t limit = psu::LineSocket::maxLineBytes;
    std::string line;

    // Exactly at the limit: whole.
    std::thread writer([&] { peer.write(std::string(limit, 'x') + "\r\n"); });
    ASSERT_FALSE(sock.recvLine(line, 5s));
    writer.join();
    EXPECT_EQ(line.size(), limit);

    // One byte over, with its line end: cut, reported, and the next line is whole.
    writer = std::thread([&] { peer.write(std::string(limit + 1, 'y') + "\r\nnext\r\n"); });
    auto ec = sock.recvLine(line, 5s);
    EXPECT_EQ(ec, psu::lineTooLong());
    EXPECT_FALSE(psu::isTimeout(ec));
    EXPECT_EQ(line, "");
    ASSERT_FALSE(sock.recvLine(line, 5s));
    writer.join();
    EXPECT_EQ(line, "next");

    // No line end for megabytes: reported once, then skipped silently until the end comes.
    std::atomic<bool> written{false};
    writer = std::thread([&] {
        peer.write(std::string(3 * limit, 'z'));
        written = true;
    });
    ec = sock.recvLine(line, 5s);
    EXPECT_EQ(ec, psu::lineTooLong());
    EXPECT_EQ(ec.value(), EMSGSIZE);
    EXPECT_NE(ec.message().find("longer than 1048576 bytes"), std::string::npos) << ec.message();
    EXPECT_EQ(line, "");
    // The rest of the 3 MB, and no end yet: time-outs only, until all of it is
    // skipped (a slow, instrumented build may need many rounds of 100 ms).
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < giveUp;) {
        ec = sock.recvLine(line, 100ms);
        EXPECT_TRUE(psu::isTimeout(ec)) << ec.message();
        EXPECT_EQ(line, "");
        quiet = written && !sock.canRead(0ms) ? quiet + 1 : 0;
    }
    writer.join();
    EXPECT_FALSE(sock.canRead(50ms));  // what is left of a cut line is nothing to read
    peer.write("zz\rafter\r\n");
    ASSERT_FALSE(sock.recvLine(line, 5s));
    EXPECT_EQ(line, "after");
}

TEST(LineSocket, ErrorsCarryTheSystemNumber) {
    psu::LineSocket sock;
    auto ec = sock.send("x\r\n", 100ms);
    EXPECT_EQ(ec.value(), ENOTCONN);
    EXPECT_FALSE(ec.message().empty());

    RawPeer peer;
    std::thread acceptor([&] { peer.accept(); });
    ASSERT_FALSE(sock.connect("127.0.0.1", peer.port(), 2s));
    acceptor.join();
    peer.peer.close();  // an orderly close reads as a reset, as on the original platform
    std::string line;
    ec = sock.recvLine(line, 1s);
    EXPECT_EQ(ec.value(), ECONNRESET);
}
