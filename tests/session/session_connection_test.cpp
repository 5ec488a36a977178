// The session owns the connection: on its own thread it connects, identifies,
// polls, loses the link and connects again while the thread that started it
// handles no events at all (as a stuck window thread would), and it names the
// address in use, where the fields point until a connection has one.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/scpi_text.h"
#include "session/supply_session.h"
#include "support/sim_process.h"

using namespace std::chrono_literals;
using psutest::RecordLine;

namespace {

bool isPoll(const RecordLine& l) { return l.text.rfind(std::string(psu::scpi::pollQueries), 0) == 0; }

// The log entries the session says, taken on its own thread (nothing here runs the caller's event loop).
class LogRecord {
public:
    explicit LogRecord(psu::SupplySession& session) {
        QObject::connect(
            &session, &psu::SupplySession::logEntry, &session,
            [this](const QString& text) {
                std::lock_guard<std::mutex> g(lock_);
                for (const QString& line : text.split(QStringLiteral("\r\n"))) lines_.push_back(line);
            },
            Qt::DirectConnection);
    }
    QStringList lines() const {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }
    bool has(const QString& start) const {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(), [&](const QString& l) { return l.startsWith(start); });
    }

private:
    mutable std::mutex lock_;
    QStringList lines_;
};

struct Session {
    std::shared_ptr<psu::DeviceValues> dev = std::make_shared<psu::DeviceValues>();
    std::shared_ptr<psu::LinkState> link = std::make_shared<psu::LinkState>();
    psu::SupplySession session{dev, link};
};

}  // namespace

TEST(SessionConnection, ConnectsPollsAndConnectsAgainWithoutTheCallersEventLoop) {
    // Each connection is reset 1.5 s after it opened.
    psutest::SimProcess sim({"--reset-every-ms", "1500"});
    Session s;
    LogRecord log(s.session);
    s.session.startThread();
    s.session.setReconnect(true);
    ASSERT_TRUE(s.session.connectTo(QStringLiteral("127.0.0.1"), QString::fromStdString(sim.portText())));

    // This thread only waits (no event of its own is handled): two connections
    // greeted, identified and polled.
    ASSERT_TRUE(sim.waitForRecord(
        [](const std::vector<RecordLine>& rec) {
            int greetings = 0;
            int pollsSince = 0;
            for (const RecordLine& l : rec) {
                if (l.text == psu::scpi::reset) {
                    ++greetings;
                    pollsSince = 0;
                } else if (isPoll(l)) {
                    ++pollsSince;
                }
            }
            return greetings >= 2 && pollsSince >= 2;
        },
        60s))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(s.dev->identity(), "DELTA SIM,PS 70-24,SIM000001,psusim 1.0");
    // The link's report of it, in the order it happened.
    const QStringList expected{
        QStringLiteral("Connect click end"),
        QStringLiteral("Running..."),
        QStringLiteral("Link lost: "),
        QStringLiteral("Next reconnect attempt in 1 s"),
        QStringLiteral("Reconnect attempt 1 to 127.0.0.1:") + QString::fromStdString(sim.portText()),
        QStringLiteral("Link restored after ")};
    ASSERT_TRUE(psutest::waitUntil([&] { return log.has(expected.back()); }, 20s))
        << log.lines().join('\n').toStdString();
    const QStringList lines = log.lines();
    qsizetype at = 0;
    for (const QString& start : expected) {
        const auto found =
            std::find_if(lines.begin() + at, lines.end(), [&](const QString& l) { return l.startsWith(start); });
        ASSERT_NE(found, lines.end()) << start.toStdString() << "\n" << lines.join('\n').toStdString();
        at = found - lines.begin() + 1;
    }

    // Disconnect: the tries end with it, and so does the client thread.
    s.session.disconnectSupply();
    EXPECT_FALSE(s.session.connected());
    EXPECT_EQ(s.session.reconnectPolicy().state(), psu::ReconnectPolicy::State::stopped);
    EXPECT_EQ(s.session.reconnectPolicy().nextAttemptAt(), std::nullopt);
    ASSERT_TRUE(s.link->waitForThreads(20s, nullptr));
}

TEST(SessionConnection, TheAddressInUseIsTheFieldsUntilAConnectThenTheConnections) {
    psutest::SimProcess sim;
    Session s;
    LogRecord log(s.session);
    QTemporaryDir data;
    s.session.setFiles(data.path() + QStringLiteral("/"), QStringLiteral("Bench"));
    s.session.setAddressFields(QStringLiteral("10.0.0.5"), QStringLiteral("5025"));
    EXPECT_EQ(s.session.addressInUse().text(), QStringLiteral("10.0.0.5:5025"));
    // A port that is no port is not dialled, and changes nothing.
    EXPECT_FALSE(s.session.connectTo(QStringLiteral("127.0.0.1"), QStringLiteral("70000")));
    EXPECT_EQ(log.lines().back(), QStringLiteral("Invalid port: 70000"));
    EXPECT_FALSE(s.session.connected());
    EXPECT_EQ(s.session.addressInUse().text(), QStringLiteral("127.0.0.1:70000"));  // what the fields say now

    // Connected: the connection's address (the port as dialled), whatever the fields say later.
    s.session.setAddressFields(QStringLiteral("127.0.0.1"),
                               QStringLiteral(" ") + QString::fromStdString(sim.portText()));
    ASSERT_TRUE(s.session.connectToAddressFields());
    const QString connection = QStringLiteral("127.0.0.1:") + QString::fromStdString(sim.portText());
    EXPECT_EQ(s.session.addressInUse().text(), connection);
    s.session.setAddressFields(QStringLiteral("10.9.9.9"), QStringLiteral("1"));
    EXPECT_EQ(s.session.addressInUse().text(), connection);
    s.session.disconnectSupply();
    EXPECT_EQ(s.session.addressInUse().text(), connection);
    ASSERT_TRUE(s.link->waitForThreads(20s, [] { QCoreApplication::processEvents(); }));

    // The measurement log's header names the host in use.
    s.session.markRunStart();
    s.session.writeLogRow(psu::LogRowCause::DoubleClick);
    QDir logs(data.path() + QStringLiteral("/Data"));
    const QStringList files = logs.entryList({QStringLiteral("*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    QFile file(logs.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(";IP Address: \t127.0.0.1\r\n"));
}

// The program's end waits for the farewell without handling an event: with the
// session on its own thread the ending client thread needs nothing from the
// waiting one, and the wait is over once the supply has been handed back.
TEST(SessionConnection, AwaitFarewellReturnsOnceTheSupplyHasBeenHandedBack) {
    psutest::SimProcess sim;
    Session s;
    s.session.startThread();
    ASSERT_TRUE(s.session.connectTo(QStringLiteral("127.0.0.1"), QString::fromStdString(sim.portText())));
    ASSERT_TRUE(sim.waitForRecord(
        [](const std::vector<RecordLine>& rec) { return std::count_if(rec.begin(), rec.end(), isPoll) >= 2; }, 60s));

    s.session.disconnectSupply();
    ASSERT_TRUE(s.session.awaitFarewell(20s));
    EXPECT_EQ(s.link->liveThreads(), 0);
    ASSERT_TRUE(sim.waitForLine(std::string(psu::scpi::farewell), 20s));
    const std::vector<std::string> lines = sim.lines();
    EXPECT_EQ(lines.back(), std::string(psu::scpi::farewell));
    s.session.stopThread();
}

// Where the session's reports are handled on the waiting thread itself, the
// ending thread's synchronised steps wait for that thread: the wait would only
// hold the farewell up, so it returns at once and the farewell follows.
TEST(SessionConnection, AwaitFarewellOnTheSessionsOwnThreadDoesNotHoldTheFarewellUp) {
    psutest::SimProcess sim;
    Session s;
    ASSERT_TRUE(s.session.connectTo(QStringLiteral("127.0.0.1"), QString::fromStdString(sim.portText())));
    ASSERT_TRUE(psutest::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            const std::vector<RecordLine> rec = sim.record();
            return std::count_if(rec.begin(), rec.end(), isPoll) >= 2;
        },
        60s));

    s.session.disconnectSupply();
    const auto start = std::chrono::steady_clock::now();
    // The bound is far beyond what the test waits for: only a wait that returns at once passes.
    EXPECT_FALSE(s.session.awaitFarewell(60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_TRUE(s.link->waitForThreads(20s, [] { QCoreApplication::processEvents(); }));
    ASSERT_TRUE(sim.waitForLine(std::string(psu::scpi::farewell), 20s));
    EXPECT_EQ(sim.lines().back(), std::string(psu::scpi::farewell));
}
