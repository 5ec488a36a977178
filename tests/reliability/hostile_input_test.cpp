// The real program against a supply that sends too much and a network that
// floods it: memory stays bounded, the window thread keeps handling its events,
// and the program still ends in order, promptly, with the farewell.

#include <QElapsedTimer>
#include <asio.hpp>
#include <csignal>
#include <random>
#include <sys/wait.h>

#include "program_support.h"
#include "reliability_support.h"

using namespace reliability;
using psutest::SimProcess;

namespace {

// Ends the program with SIGTERM and checks what every test here wants of the end.
GapReport endAndReport(e2e::ProgramChild& child, const SimProcess& sim, qint64 exitBoundMs) {
    QElapsedTimer ending;
    ending.start();
    signalWhenHandled(child, SIGTERM);
    EXPECT_TRUE(child.process.waitForFinished(30000));
    const qint64 took = ending.elapsed();
    EXPECT_LT(took, exitBoundMs);
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    expectFarewellLast(sim);
    const GapReport gaps = gapReport(child.errorText());
    EXPECT_TRUE(gaps.found) << child.errorText().toStdString();
    std::cout << "[ measured ] exit " << took << " ms; longest window-thread gap " << gaps.longestMs << " ms over "
              << gaps.ticks << " ticks; RSS " << gaps.startKb / 1024 << " MB at start, peak " << gaps.peakKb / 1024
              << " MB\n";
    EXPECT_GT(gaps.ticks, floodMinTicks);
    EXPECT_LT(gaps.longestMs, floodStallBoundMs);
    EXPECT_LT(gaps.peakKb - gaps.startKb, rssGrowthBoundKb);
    return gaps;
}

// A UDP port that nobody holds right now, below the range the system hands out
// for port 0: a listener elsewhere that binds port 0 meanwhile cannot take it and
// get this test's flood.
uint16_t freeUdpPort() {
    asio::io_context io;
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> ports(20000, 32000);
    for (int tries = 0; tries < 100; ++tries) {
        asio::ip::udp::socket s(io);
        asio::error_code ec;
        s.open(asio::ip::udp::v4(), ec);
        const auto port = static_cast<uint16_t>(ports(pick));
        if (!ec) s.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), port), ec);
        if (!ec) return port;
    }
    return 0;
}

// Whether some socket is bound to this UDP port (IPv4), from /proc/net/udp.
bool udpPortBound(uint16_t port) {
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly)) return false;
    const QString suffix = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 1 && QString::fromLatin1(fields[1]).endsWith(suffix)) return true;
    }
    return false;
}

}  // namespace

TEST(HostileInput, AnEndlessAnswerLineCostsNoMoreThanItsLimit) {
    // The first poll's answer never ends: bytes keep coming, about 30 MB a second.
    SimProcess sim({"--endless-answer", "12"});
    e2e::ProgramChild child;
    startPolling(child, sim, 1, gapReportEnv());
    // The first poll's answer is cut at its limit, the next poll's cannot be told
    // from the rest of the stream: from then on the link asks markers, one per
    // receive time-out, and sends no poll whose answer could not be matched.
    ASSERT_TRUE(sim.waitForRecord(
        [](const auto& lines) {
            return std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.text == "*IDN?"; }) >= 3;
        },
        std::chrono::seconds(30)));
    EXPECT_LE(pollCount(sim.record()), 2);
    // A receive under way and the farewell's answer, both running out their time.
    endAndReport(child, sim, 8000);
}

TEST(HostileInput, AHugeIdentityAndMegabyteAnswersDoNotHoldThePollsBack) {
    SimProcess sim({"--idn-bytes", "900000", "--long-answer", "1000000"});
    e2e::ProgramChild child;
    QElapsedTimer sinceStart;
    sinceStart.start();
    startPolling(child, sim, 20, gapReportEnv());
    std::cout << "[ measured ] 20 polls of 1 MB answers " << sinceStart.elapsed() << " ms after the start\n";
    EXPECT_LT(sinceStart.elapsed(), 30000);
    endAndReport(child, sim, 8000);
}

TEST(HostileInput, AUdpFloodNeitherFreezesTheWindowNorDelaysTheEnd) {
    SimProcess sim;
    e2e::ProgramChild child;
    const uint16_t udpPort = freeUdpPort();
    ASSERT_NE(udpPort, 0);
    QProcessEnvironment env = gapReportEnv();
    env.insert(QStringLiteral("ZARNPSU_UDP_PORT"), QString::number(udpPort));
    startPolling(child, sim, 3, env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return udpPortBound(udpPort); }, 20000)) << "the listener did not bind";

    // 30 000 datagrams a second for up to 20 s; the program is ended in the middle of it.
    const int sender = psutest::spawnSim({"--udp-send", "127.0.0.1:" + std::to_string(udpPort), "--payload",
                                          "f1f2f3f4f5f6f7f8", "--rate", "30000", "--count", "600000"});
    ASSERT_GT(sender, 0);
    // Two seconds into the flood by the sim's clock (the same monotonic clock), the
    // polls still going on.
    const double floodStart =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const bool polledThrough =
        sim.waitForRecord([&](const auto& lines) { return !lines.empty() && lines.back().ms >= floodStart + 2000; },
                          std::chrono::seconds(30));
    EXPECT_TRUE(polledThrough);
    endAndReport(child, sim, 3000);
    ::kill(sender, SIGTERM);
    ::waitpid(sender, nullptr, 0);
}
