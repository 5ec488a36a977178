// The UDP listener: its report texts, and the thread against datagrams that the
// simulated supply sends over loopback.

#include <gtest/gtest.h>

#include <dirent.h>

#include <asio.hpp>
#include <cerrno>
#include <fstream>
#include <thread>
#include <mutex>
#include <regex>
#include <vector>

#include "support/sim_process.h"
#include "udp_listener/udp_listener.h"

using namespace psutest;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

struct ReportCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string dump;
    uint32_t number;
};

const std::vector<ReportCase> reportCases{
    {"five bytes, the fifth not counted", bytesOf({0x01, 0x02, 0x03, 0x04, 0x05}), "01 02 03 04 05", 0x01020304},
    {"two bytes", bytesOf({0x12, 0xAB}), "12 AB", 4779},
    {"empty", {}, "", 0},
    {"one byte", bytesOf({0xFF}), "FF", 255},
    {"four high bytes stay unsigned", bytesOf({0xFF, 0xFF, 0xFF, 0xFE}), "FF FF FF FE", 0xFFFFFFFEu},
    {"eight bytes", bytesOf({0, 1, 2, 3, 0xa4, 0xb5, 0xc6, 0xd7}), "00 01 02 03 A4 B5 C6 D7", 0x00010203},
    {"twenty bytes cut to eight", bytesOf({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                                           0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23}),
     "10 11 12 13 14 15 16 17", 0x10111213},
};

std::string hexArg(const std::vector<uint8_t>& bytes) {
    std::string s;
    char digits[3];
    for (auto b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        s += digits;
    }
    return s;
}

// Records every report with the text that was in the slot when it was posted: the
// thread replaces the text only right before its next post.
struct Reports {
    std::mutex m;
    std::vector<psu::UdpReport> seen;
    psu::UdpListener listener{[this](uint32_t number) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back({listener.udpText(), number});
    }};

    // The thread may still post until it is stopped; stop it before the record goes.
    ~Reports() { listener.stop(); }
    std::vector<psu::UdpReport> all() {
        std::lock_guard<std::mutex> lock(m);
        return seen;
    }
    bool waitForCount(std::size_t n) {
        return waitUntil([&] { return all().size() >= n; }, 10s);
    }
};

// Context switches (voluntary and not) of this process's thread called name; -1 when none is.
long contextSwitches(const std::string& name) {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return -1;
    long total = -1;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name) continue;
        std::ifstream status(base + "/status");
        std::string line;
        total = 0;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
    }
    ::closedir(dir);
    return total;
}

}  // namespace

TEST(UdpListener, SleepsWhileNothingArrivesAndStopsAtOnce) {
    Reports r;
    r.listener.udpPort = 0;
    r.listener.start();
    ASSERT_TRUE(r.waitForCount(1));  // started, and in its loop from here
    ASSERT_TRUE(waitUntil([] { return contextSwitches(psu::UdpListenerThread::threadName) >= 0; }, 10s));
    const long before = contextSwitches(psu::UdpListenerThread::threadName);
    // A quiet half second is the observation itself: a thread that looked at
    // its flag every few ms would wake up dozens of times in it.
    std::this_thread::sleep_for(500ms);
    const long after = contextSwitches(psu::UdpListenerThread::threadName);
    EXPECT_LE(after - before, 2);

    // A datagram still wakes it at once.
    ASSERT_EQ(runSimOnce({"--udp-send", "127.0.0.1:" + std::to_string(r.listener.boundPort()), "--payload", "2a"}), 0);
    ASSERT_TRUE(r.waitForCount(2));
    EXPECT_EQ(r.all().back().text, "<UDP 127.0.0.1 [2A]");

    // Stop wakes the sleeping thread: no waiting for a time-out.
    const auto start = std::chrono::steady_clock::now();
    r.listener.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(r.listener.threadEnded());
}

TEST(UdpReport, DatagramTextAndNumber) {
    for (const auto& c : reportCases) {
        const auto r = psu::datagramReport("10.0.0.5", c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r.text, "<UDP 10.0.0.5 [" + c.dump + "]") << c.name;
        EXPECT_EQ(r.number, c.number) << c.name;
    }
    EXPECT_EQ(psu::startedReport().text, "UDP listener started");
    EXPECT_EQ(psu::startedReport().number, 65535u);
    EXPECT_EQ(psu::bindFailedReport(98).text, " UDP Bind failed with error code 98");
    EXPECT_EQ(psu::bindFailedReport(98).number, 65535u);
}

TEST(UdpListener, ReportsEachDatagramFromTheSimulatedSupply) {
    Reports r;
    r.listener.udpPort = 0;
    r.listener.start();
    ASSERT_TRUE(r.listener.running());
    ASSERT_TRUE(r.waitForCount(1));
    EXPECT_EQ(r.all()[0].text, "UDP listener started");
    EXPECT_EQ(r.all()[0].number, 65535u);
    const auto port = r.listener.boundPort();
    ASSERT_NE(port, 0);

    for (const auto& c : reportCases) {
        const auto before = r.all().size();
        std::vector<std::string> args{"--udp-send", "127.0.0.1:" + std::to_string(port)};
        if (!c.bytes.empty()) args.insert(args.end(), {"--payload", hexArg(c.bytes)});
        ASSERT_EQ(runSimOnce(args), 0) << c.name;
        ASSERT_TRUE(r.waitForCount(before + 1)) << c.name;
        const auto got = r.all();
        ASSERT_EQ(got.size(), before + 1) << c.name;  // one datagram, one report
        EXPECT_EQ(got.back().text, "<UDP 127.0.0.1 [" + c.dump + "]") << c.name;
        EXPECT_EQ(got.back().number, c.number) << c.name;
    }

    r.listener.stop();
    EXPECT_FALSE(r.listener.running());
    EXPECT_TRUE(r.listener.threadEnded());
    EXPECT_EQ(r.listener.boundPort(), port);  // kept for the record; nothing listens any more
}

TEST(UdpListener, PortInUseIsReportedOnceAndTheThreadEnds) {
    asio::io_context io;
    asio::ip::udp::socket holder(io, asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0));
    const auto taken = holder.local_endpoint().port();

    Reports r;
    r.listener.udpPort = taken;
    r.listener.start();
    ASSERT_TRUE(waitUntil([&] { return r.listener.threadEnded(); }, 10s));
    // The thread posts before it ends, so every report is in by now.
    const auto got = r.all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, " UDP Bind failed with error code " + std::to_string(EADDRINUSE));
    EXPECT_EQ(got[0].number, 65535u);
    EXPECT_EQ(r.listener.boundPort(), 0);
    EXPECT_TRUE(r.listener.running());  // still named until Stop frees it
    r.listener.stop();
    EXPECT_FALSE(r.listener.running());
}

TEST(UdpListener, ABurstIsMergedIntoAFewReportsEndingWithTheLastDatagram) {
    Reports r;
    r.listener.udpPort = 0;
    r.listener.start();
    ASSERT_TRUE(r.waitForCount(1));  // started
    const std::string target = "127.0.0.1:" + std::to_string(r.listener.boundPort());

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runSimOnce({"--udp-send", target, "--payload", "0a", "--count", "5000", "--interval", "0"}), 0);
    ASSERT_EQ(runSimOnce({"--udp-send", target, "--payload", "0b"}), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto got = r.all();
            return got.back().text.rfind("<UDP 127.0.0.1 [0B]", 0) == 0;
        },
        10s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto got = r.all();
    const std::vector<psu::UdpReport> reports(got.begin() + 1, got.end());
    // At most one report per 50 ms, and merged ones among them.
    EXPECT_LE(static_cast<double>(reports.size()), seconds * 20 + 2) << seconds << " s";
    uint64_t counted = 0;
    bool merged = false;
    const std::regex line(R"(^<UDP 127\.0\.0\.1 \[(0A|0B)\]( \((\d+) more\))?$)");
    for (const auto& report : reports) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(report.text, m, line)) << report.text;
        const uint64_t more = m[3].matched ? std::stoull(m[3].str()) : 0;
        merged = merged || more > 0;
        counted += 1 + more;
        EXPECT_EQ(report.number, m[1].str() == "0A" ? 0x0Au : 0x0Bu);
    }
    EXPECT_TRUE(merged);
    EXPECT_LE(counted, 5001u);  // the system may drop some of a burst, never add any
}
