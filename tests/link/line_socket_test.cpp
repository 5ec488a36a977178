// The line socket against a raw loopback peer, to see the bytes themselves.

#include <gtest/gtest.h>

#include <asio.hpp>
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

TEST(LineSocket, ALongLineHasNoLimit) {
    RawPeer peer;
    psu::LineSocket sock;
    std::thread acceptor([&] { peer.accept(); });
    ASSERT_FALSE(sock.connect("127.0.0.1", peer.port(), 2s));
    acceptor.join();
    std::string big(1 << 20, 'x');
    std::thread writer([&] { peer.write(big + "\r\n"); });
    std::string line;
    ASSERT_FALSE(sock.recvLine(line, 5s));
    writer.join();
    EXPECT_EQ(line.size(), big.size());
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
