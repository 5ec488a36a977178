// "Test connection": one connection to a real broker, and what it says back,
// on a thread of its own, bounded by a time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/sim_process.h"
#include "telemetry/broker_process.h"
#include "telemetry/broker_probe.h"

using namespace psu;
using namespace std::chrono_literals;
using psutest::waitUntil;
using telemetrytest::BrokerProcess;

namespace {

// The password is not part of these settings; the tests hand it to the probe as a separate
// argument.
TelemetrySettings at(int port, std::string user = {}) {
    TelemetrySettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.topicPrefix = "probe";
    s.user = std::move(user);
    return s;
}

BrokerProbeResult waitForResult(const BrokerProbe& probe) {
    std::optional<BrokerProbeResult> r;
    // The assignment inside the condition keeps the value that ended the wait, so the result is
    // not fetched a second time.
    EXPECT_TRUE(waitUntil([&] { return (r = probe.result()).has_value(); }, 30s));
    // After a time-out the test is already marked as failed. The substitute result lets the caller
    // carry on to its own checks instead of reading an empty optional.
    return r.value_or(BrokerProbeResult{false, QStringLiteral("no result")});
}

// Accepts TCP connections (the kernel does, from the backlog) and never says a word.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // sin_port stays 0, so the kernel picks a free port, which getsockname reads back below.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // No accept follows: a client's connect succeeds as soon as the kernel has queued it, and
        // after that nothing is ever sent to it.
        EXPECT_EQ(::listen(fd_, 8), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

// Uses two brokers, one open to anybody and one that knows a single login, so that acceptance and
// refusal both come from real answers.
TEST(BrokerProbe, ReportsTheBrokersAnswer) {
    BrokerProcess open;
    BrokerProcess locked(0, {{"bench", "right one"}});
    const struct {
        const char* name;
        int port;
        std::string user, password;
        bool accepted;
        // Matched with contains, so a case may give the whole sentence or just the part that
        // matters to it.
        QString says;
    } cases[] = {
        {"anonymous", open.port(), {}, {}, true, QStringLiteral("Connected: 127.0.0.1:%1 accepted").arg(open.port())},
        {"right login", locked.port(), "bench", "right one", true, QStringLiteral("accepted the connection")},
        {"wrong password", locked.port(), "bench", "wrong", false,
         QStringLiteral("Refused by 127.0.0.1:%1: Connection Refused: not authorised").arg(locked.port())},
        {"no login where one is needed", locked.port(), {}, {}, false, QStringLiteral("not authorised")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BrokerProbe probe(at(c.port, c.user), c.password);
        const BrokerProbeResult r = waitForResult(probe);
        EXPECT_EQ(r.accepted, c.accepted) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(c.says)) << r.text.toStdString();
        // Checked for each case, accepted or refused: the valid password must not show up in a
        // text meant for display.
        EXPECT_FALSE(r.text.contains(QStringLiteral("right one")));
    }
    // The accepted probes left as clients do, with a DISCONNECT.
    ASSERT_TRUE(waitUntil([&] { return open.log().find("disconnected.") != std::string::npos; }, 10s)) << open.log();
}

TEST(BrokerProbe, AClosedPortAndASilentPeerFailWithinTheTimeOut) {
    {
        // Nothing listens on this port, so the kernel refuses the connection and the text carries
        // that reason instead of a time-out.
        const int port = psutest::closedPort();
        const BrokerProbe probe(at(port), {});
        const BrokerProbeResult r = waitForResult(probe);
        EXPECT_FALSE(r.accepted);
        EXPECT_EQ(r.text, QStringLiteral("No connection to 127.0.0.1:%1: Connection refused").arg(port));
    }
    {
        SilentListener silent;
        // Taken before the probe exists, so the measured span covers its whole wait. The 1500 ms
        // passed below also have to appear in the text as "1.5 s".
        const auto start = std::chrono::steady_clock::now();
        const BrokerProbe probe(at(silent.port()), {}, 1500ms);
        const BrokerProbeResult r = waitForResult(probe);
        EXPECT_FALSE(r.accepted);
        EXPECT_EQ(r.text, QStringLiteral("No answer from 127.0.0.1:%1 within 1.5 s").arg(silent.port()));
        // Not before the time-out: the peer took the connection and kept quiet.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    }
}

// The inner block destroys the probe while its 60 s time-out is still running. The 30 s limit lies
// well below that, so a destructor that sat out the time-out would fail the test, while a slow
// machine still has room.
TEST(BrokerProbe, GoingAwayWhileItWaitsDoesNotWait) {
    SilentListener silent;
    const auto start = std::chrono::steady_clock::now();
    {
        const BrokerProbe probe(at(silent.port()), {}, 60s);
        // An empty result shows that the probe is still waiting when it is destroyed, which is the
        // case under test.
        EXPECT_FALSE(probe.result());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}
