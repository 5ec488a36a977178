// The publisher against a real broker (the Debian mosquitto) on loopback.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "files/ini_file.h"
#include "support/sim_process.h"
#include "telemetry/broker_process.h"
#include "telemetry/reported_sample.h"
#include "telemetry/telemetry_feed.h"

using namespace psu;
using namespace telemetrytest;
using psutest::waitUntil;
using namespace std::chrono_literals;

namespace {

QJsonObject json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

TelemetrySettings settingsFor(int port, const std::string& prefix) {
    TelemetrySettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.topicPrefix = prefix;
    s.intervalMs = 100;
    return s;
}

// Short waits between reconnects, so a test need not sit out a long backoff.
PublisherOptions quickRetry(size_t queueLimit = 1000) {
    PublisherOptions o;
    o.queueLimit = queueLimit;
    o.reconnectMinSeconds = 1;
    o.reconnectMaxSeconds = 1;
    return o;
}

// The measures from..to-1 in order; a subscriber that came late sees a tail of them.
void expectNewestInOrder(const std::vector<Received>& measures, int from, int to, bool all) {
    if (all) {
        ASSERT_EQ(measures.size(), size_t(to - from));
    } else {
        ASSERT_LE(measures.size(), size_t(to - from));
    }
    const int first = to - int(measures.size());
    for (size_t i = 0; i < measures.size(); ++i) EXPECT_EQ(measures[i].payload, std::to_string(first + int(i)));
}

bool hasEvent(const std::vector<Received>& all, const std::string& topic, const QString& name) {
    for (const auto& m : all)
        if (m.topic == topic && json(m.payload)["event"].toString() == name) return true;
    return false;
}

std::string iniWith(int port, const std::string& extra = {}) {
    return "[Telemetry]\r\nBroker=127.0.0.1:" + std::to_string(port) + "\r\nInterval=100\r\n" + extra;
}

}  // namespace

TEST(TelemetryBroker, FeedPublishesStateMeasureAndEvents) {
    BrokerProcess broker;
    Subscriber sub(broker.port(), "lab/one/#");
    auto feed = TelemetryFeed::fromConfiguration(IniFile::fromText(iniWith(broker.port(), "Topic=lab/one\r\n")),
                                                 QStringLiteral("ignored"), quickRetry());
    ASSERT_TRUE(feed && feed->publishing());

    SupplyStateSnapshot s;
    s.connected = true;
    s.identity = QStringLiteral("SIM,\"Q\"\n4400 ü");
    s.address = QStringLiteral("127.0.0.1:8462");
    s.voltageSetpoint = 5;
    feed->state(s);
    s.runSeconds = 7;
    feed->state(s);  // the run seconds alone are no change
    feed->event(telemetry_event::logRowWritten, {{"file", QStringLiteral("/data/log 1.csv")}});

    // Reports over more than one interval, on a clock of our own.
    const auto t0 = TelemetryFeed::Clock::now();
    feed->pollReport(reported(1.0, 0.5, 0.5, 2.0, 0, 0, 0, 3), t0);
    feed->pollReport(reported(3.0, 1.5, 4.5, 2.0, 0, 4, 0, 3), t0 + 50ms);
    feed->pollReport(reported(2.0, 1.0, 2.0, 2.0, 0, 8, 0, 1), t0 + 100ms);  // the interval is over
    feed->pollReport(reported(9.0, 1.0, 9.0, 9.0, 0, 0, 2, 0), t0 + 150ms);  // waits for the next one; protection trips

    ASSERT_TRUE(sub.waitFor([](const auto& all) {
        return hasEvent(all, "lab/one/event", QStringLiteral("logRowWritten")) &&
               hasEvent(all, "lab/one/event", QStringLiteral("protection")) &&
               std::count_if(all.begin(), all.end(), [](const Received& m) { return m.topic == "lab/one/measure"; }) >=
                   1 &&
               std::count_if(all.begin(), all.end(), [](const Received& m) { return m.topic == "lab/one/state"; }) >= 1;
    })) << feed->statusText().toStdString();

    const auto states = sub.on("lab/one/state");
    ASSERT_EQ(states.size(), 1u);  // published once: nothing but the run seconds changed
    const QJsonObject st = json(states[0].payload);
    EXPECT_EQ(st["online"], true);
    EXPECT_EQ(st["identity"].toString(), s.identity);
    EXPECT_EQ(st["setpoints"]["voltage"].toDouble(), 5.0);

    const auto measures = sub.on("lab/one/measure");
    ASSERT_EQ(measures.size(), 1u);
    const QJsonObject m = json(measures[0].payload);
    EXPECT_EQ(m["samples"].toInt(), 3);
    EXPECT_DOUBLE_EQ(m["voltage"]["mean"].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(m["voltage"]["min"].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(m["voltage"]["max"].toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(m["power"]["max"].toDouble(), 4.5);
    EXPECT_EQ(m["condition"]["shutdown"].toInt(), 8);
    EXPECT_EQ(m["userOutputs"].toInt(), 1);
    EXPECT_TRUE(QDateTime::fromString(m["time"].toString(), Qt::ISODateWithMs).isValid());

    bool tripped = false;
    for (const auto& e : sub.on("lab/one/event")) {
        if (json(e.payload)["event"] == QStringLiteral("protection")) {
            tripped = true;
            EXPECT_EQ(json(e.payload)["condition"].toInt(), 2);
            EXPECT_EQ(json(e.payload)["previous"].toInt(), 0);
        }
        if (json(e.payload)["event"] == QStringLiteral("logRowWritten")) {
            EXPECT_EQ(json(e.payload)["file"], QStringLiteral("/data/log 1.csv"));
        }
    }

    EXPECT_TRUE(tripped);

    // A change is published; a late subscriber gets the newest state, retained.
    // The sequence starting is an event too.
    s.sequenceRunning = true;
    feed->state(s);
    ASSERT_TRUE(sub.waitFor([](const auto& all) {
        return std::count_if(all.begin(), all.end(), [](const Received& m) { return m.topic == "lab/one/state"; }) ==
                   2 &&
               hasEvent(all, "lab/one/event", QStringLiteral("sequenceStart"));
    }));
    Subscriber late(broker.port(), "lab/one/state");
    ASSERT_TRUE(late.waitFor([](const auto& all) { return !all.empty(); }));
    EXPECT_TRUE(late.messages()[0].retained);
    EXPECT_EQ(json(late.messages()[0].payload)["sequenceRunning"], true);

    s.sequenceRunning = false;
    feed->state(s);
    ASSERT_TRUE(
        sub.waitFor([](const auto& all) { return hasEvent(all, "lab/one/event", QStringLiteral("sequenceStop")); }));

    // A normal end says goodbye: the retained state is offline, not the last will.
    feed->end();
    ASSERT_TRUE(sub.waitFor([](const auto& all) {
        if (!hasEvent(all, "lab/one/event", QStringLiteral("programEnd"))) return false;
        for (auto m = all.rbegin(); m != all.rend(); ++m)
            if (m->topic == "lab/one/state") return json(m->payload)["online"] == false;
        return false;
    })) << feed->statusText().toStdString();
    EXPECT_EQ(json(sub.on("lab/one/state").back().payload)["reason"], QStringLiteral("program ended"));
    const TelemetryCounters c = feed->counters();
    EXPECT_EQ(c.dropped, 0u);
    EXPECT_GE(c.sent, 5u);
    feed.reset();
    Subscriber after(broker.port(), "lab/one/state");
    ASSERT_TRUE(after.waitFor([](const auto& all) { return !all.empty(); }));
    EXPECT_EQ(json(after.messages()[0].payload)["reason"], QStringLiteral("program ended"));
}

// "connected" holds only while a connection's supply is accepted, whatever the
// window reports; a connection that ends while the sequence runs is a lost link,
// unless the program is ending: then the end is its farewell, nothing says
// connected after it, and the goodbye is the last state.
TEST(TelemetryBroker, ConnectedOnlyWhileTheSupplyIsAcceptedAndANormalEndLosesNothing) {
    BrokerProcess broker;
    Subscriber sub(broker.port(), "lab/life/#");
    auto feed = TelemetryFeed::fromConfiguration(IniFile::fromText(iniWith(broker.port(), "Topic=lab/life\r\n")),
                                                 QStringLiteral("x"), quickRetry());
    ASSERT_TRUE(feed && feed->publishing());
    // The predicates get what has arrived; the subscriber is locked meanwhile.
    const auto statesIn = [](const std::vector<Received>& all) {
        std::vector<QJsonObject> out;
        for (const auto& m : all)
            if (m.topic == "lab/life/state") out.push_back(json(m.payload));
        return out;
    };
    const auto eventCount = [](const std::vector<Received>& all, const QString& name) {
        return std::count_if(all.begin(), all.end(), [&](const Received& m) {
            return m.topic == "lab/life/event" && json(m.payload)["event"] == name;
        });
    };
    // Each step waits for its state: a state not yet sent is replaced by a newer one.
    const auto lastStateIs = [&](const std::function<bool(const QJsonObject&)>& pred) {
        return sub.waitFor([&](const std::vector<Received>& all) {
            const auto states = statesIn(all);
            return !states.empty() && pred(states.back());
        });
    };

    SupplyStateSnapshot s;
    s.address = QStringLiteral("127.0.0.1:8462");
    s.connected = true;  // what the window would say; the feed knows better
    feed->connectionStarted(s);
    ASSERT_TRUE(lastStateIs([](const QJsonObject& o) {
        return o["address"] == QStringLiteral("127.0.0.1:8462") && o["connected"] == false;
    }));
    s.identity = QStringLiteral("SIM");
    feed->state(s);
    ASSERT_TRUE(lastStateIs(
        [](const QJsonObject& o) { return o["identity"] == QStringLiteral("SIM") && o["connected"] == false; }));
    feed->supplyAccepted(s);
    ASSERT_TRUE(lastStateIs([](const QJsonObject& o) { return o["connected"] == true; }));

    // The link goes while the sequence runs.
    s.sequenceRunning = true;
    feed->state(s);
    feed->connectionEnded(s);
    ASSERT_TRUE(lastStateIs([](const QJsonObject& o) { return o["connected"] == false; }));
    ASSERT_TRUE(sub.waitFor([&](const auto& all) { return eventCount(all, QStringLiteral("linkLost")) == 1; }));
    s.outputOn = true;  // a late report of the ended connection
    feed->state(s);
    ASSERT_TRUE(lastStateIs([](const QJsonObject& o) { return o["outputOn"] == true && o["connected"] == false; }));

    // A new connection, accepted; then the program ends while the sequence runs.
    feed->connectionStarted(s);
    feed->supplyAccepted(s);
    ASSERT_TRUE(lastStateIs([](const QJsonObject& o) { return o["connected"] == true; }));
    const size_t statesBeforeTheEnd = statesIn(sub.messages()).size();
    feed->programEnding();
    s.outputOn = false;  // a poll that comes in after the end was decided
    feed->state(s);
    feed->connectionEnded(s);
    feed->supplyAccepted(s);  // late news of the ending connection
    s.runSeconds = 99;
    s.maxVoltage = 70;
    feed->state(s);
    feed->end();
    ASSERT_TRUE(lastStateIs([](const QJsonObject& o) { return o["online"] == false; }))
        << feed->statusText().toStdString();
    ASSERT_TRUE(sub.waitFor([&](const auto& all) { return eventCount(all, QStringLiteral("programEnd")) == 1; }));

    const auto received = sub.messages();
    EXPECT_EQ(eventCount(received, QStringLiteral("linkLost")), 1);  // the first end only
    EXPECT_EQ(eventCount(received, QStringLiteral("connectionEnded")), 1);
    EXPECT_EQ(eventCount(received, QStringLiteral("connectionStarted")), 2);
    const auto all = statesIn(received);
    for (size_t i = statesBeforeTheEnd; i < all.size(); ++i) EXPECT_NE(all[i]["connected"], true) << i;
    EXPECT_EQ(all.back()["reason"], QStringLiteral("program ended"));
}

TEST(TelemetryBroker, MeasurementsKeepTheIntervalsRhythm) {
    BrokerProcess broker;
    Subscriber sub(broker.port(), "lab/rhythm/measure");
    auto feed = TelemetryFeed::fromConfiguration(IniFile::fromText(iniWith(broker.port(), "Topic=lab/rhythm\r\n")),
                                                 QStringLiteral("x"), quickRetry());
    ASSERT_TRUE(feed && feed->publishing());
    // Polls every 30 ms, the interval 100 ms: one message per 100 ms, not per 120.
    const auto t0 = TelemetryFeed::Clock::now();
    int polls = 0;
    for (int ms = 0; ms <= 1020; ms += 30, ++polls)
        feed->pollReport(reported(1.0, 1.0, 1.0, 1.0, 0, 0, 0, 0), t0 + std::chrono::milliseconds(ms));
    ASSERT_TRUE(sub.waitFor([](const auto& all) { return all.size() >= 10; })) << sub.messages().size();
    // After a gap in the polls the grid starts afresh: the first poll after it
    // ends the long interval, the next message follows 100 ms later. Every
    // poll is counted exactly once.
    feed->pollReport(reported(1.0, 1.0, 1.0, 1.0, 0, 0, 0, 0), t0 + 5000ms);
    feed->pollReport(reported(1.0, 1.0, 1.0, 1.0, 0, 0, 0, 0), t0 + 5050ms);
    feed->pollReport(reported(1.0, 1.0, 1.0, 1.0, 0, 0, 0, 0), t0 + 5100ms);
    ASSERT_TRUE(sub.waitFor([](const auto& all) { return all.size() >= 12; })) << sub.messages().size();
    int samples = 0;
    for (const auto& m : sub.messages()) samples += json(m.payload)["samples"].toInt();
    EXPECT_EQ(sub.messages().size(), 12u);
    EXPECT_EQ(samples, polls + 3);
}

TEST(TelemetryBroker, LastWillWhenTheProgramIsKilled) {
    BrokerProcess broker;
    Subscriber sub(broker.port(), "lab/will/state");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fds[1], 1);
        const std::string port = std::to_string(broker.port());
        ::execl(TELEMETRY_CHILD_PATH, "telemetry_child", port.c_str(), "lab/will", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    ASSERT_EQ(line, "ready");
    ASSERT_TRUE(sub.waitFor([](const auto& all) { return !all.empty(); }));
    EXPECT_EQ(json(sub.messages()[0].payload)["online"], true);

    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(sub.waitFor([](const auto& all) { return all.size() >= 2; })) << broker.log();
    const QJsonObject will = json(sub.messages()[1].payload);
    EXPECT_EQ(will["online"], false);
    EXPECT_EQ(will["reason"], QStringLiteral("gone without goodbye"));
    // Retained: a dashboard that starts later sees the copy as gone.
    Subscriber late(broker.port(), "lab/will/state");
    ASSERT_TRUE(late.waitFor([](const auto& all) { return !all.empty(); }));
    EXPECT_TRUE(late.messages()[0].retained);
    EXPECT_EQ(json(late.messages()[0].payload)["online"], false);
}

TEST(TelemetryBroker, BrokerDownThenBackNeverBlocksAndCountsTheDropped) {
    BrokerProcess broker(0, {}, false);  // not running yet
    constexpr size_t limit = 50;
    TelemetryPublisher publisher(settingsFor(broker.port(), "lab/down"), {}, quickRetry(limit));

    auto publishTimed = [&publisher](int from, int to) {
        std::chrono::nanoseconds slowest{0};
        for (int i = from; i < to; ++i) {
            const auto t = std::chrono::steady_clock::now();
            publisher.publish("measure", QByteArray::number(i));
            slowest = std::max(slowest, std::chrono::steady_clock::now() - t);
        }
        return slowest;
    };
    publisher.publishState("{\"online\":true,\"n\":1}");
    // Generous for a loaded machine; a call that waited for the network would take seconds.
    EXPECT_LT(publishTimed(0, 200), 50ms);
    const TelemetryCounters down = publisher.counters();
    EXPECT_FALSE(down.connected);
    EXPECT_EQ(down.dropped, 200 - limit);
    EXPECT_EQ(down.queued, limit + 1);  // the queue and the state
    EXPECT_FALSE(down.state.isEmpty());

    broker.start();
    // The publisher tries every second and may reach the new broker before the
    // subscription is in; what it sent before then nobody received.
    Subscriber sub(broker.port(), "lab/down/#");
    bool subscribedFirst = !publisher.counters().connected;
    ASSERT_TRUE(waitUntil([&] { return publisher.counters().connected; }, 30s))
        << publisher.counters().state.toStdString();
    // One more message once the queue is out (into a full queue it would push out
    // the oldest): once it is in, so is everything before it.
    auto drained = [&publisher](const Subscriber& s, const char* mark) {
        if (!waitUntil([&] { return publisher.counters().connected && publisher.counters().queued == 0; }, 30s))
            return false;
        publisher.publish("mark", mark);
        return s.waitFor(
            [mark](const auto& all) {
                return std::any_of(all.begin(), all.end(), [mark](const Received& r) { return r.payload == mark; });
            },
            30s);
    };
    ASSERT_TRUE(drained(sub, "drained 1")) << publisher.counters().state.toStdString();
    if (subscribedFirst) {
        const auto events = sub.on("lab/down/event");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(json(events[0].payload)["event"], QStringLiteral("messagesDropped"));
        EXPECT_EQ(json(events[0].payload)["count"].toInt(), int(200 - limit));
    } else {
        std::cout << "[ note ] the publisher reached the broker before the subscriber\n";
    }
    expectNewestInOrder(sub.on("lab/down/measure"), 200 - limit, 200, subscribedFirst);
    // The retained state reaches even a subscriber that came after it was sent.
    ASSERT_EQ(sub.on("lab/down/state").size(), 1u);

    // The broker goes away and comes back on the same port.
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !publisher.counters().connected; }, 30s));
    EXPECT_LT(publishTimed(1000, 1010), 50ms);
    broker.start();
    Subscriber sub2(broker.port(), "lab/down/#");
    subscribedFirst = !publisher.counters().connected;
    ASSERT_TRUE(drained(sub2, "drained 2")) << publisher.counters().state.toStdString();
    // Without persistence the new broker had no state: it was sent again.
    EXPECT_EQ(sub2.on("lab/down/state").size(), 1u);
    expectNewestInOrder(sub2.on("lab/down/measure"), 1000, 1010, subscribedFirst);
}

// The report of what was dropped while the broker was away is not one of the
// queued messages: a queue that fills again at once must not push it out.
TEST(TelemetryBroker, TheDropReportSurvivesAQueueThatFillsAgainAtOnce) {
    BrokerProcess broker(0, {}, false);  // not running yet
    constexpr size_t limit = 20;
    PublisherOptions options = quickRetry(limit);
    options.inFlightLimit = 1;  // the state waits to be written; the queue fills meanwhile
    TelemetryPublisher publisher(settingsFor(broker.port(), "lab/full"), {}, options);
    publisher.publishState("{\"online\":true}");
    uint64_t droppedWhileAway = 0;
    int next = 0;
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 5) << "the publisher always reached the broker before the subscriber";
        const uint64_t before = publisher.counters().dropped;
        for (const int end = next + 100; next < end;) publisher.publish("measure", QByteArray::number(next++));
        droppedWhileAway += publisher.counters().dropped - before;
        broker.start();
        auto sub = std::make_unique<Subscriber>(broker.port(), "lab/full/#");
        if (!publisher.counters().connected) {
            // Right as the connection comes, the queue is filled again.
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!publisher.counters().connected) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << publisher.counters().state.toStdString();
                std::this_thread::yield();
            }
            for (size_t i = 0; i < limit; ++i) publisher.publish("measure", QByteArray::number(next++));
            ASSERT_TRUE(waitUntil([&] { return publisher.counters().queued == 0; }, 30s));
            publisher.publish("mark", "drained");
            ASSERT_TRUE(sub->waitFor(
                [](const auto& all) {
                    return std::any_of(all.begin(), all.end(),
                                       [](const Received& r) { return r.payload == "drained"; });
                },
                30s));
            const auto events = sub->on("lab/full/event");
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(json(events[0].payload)["event"], QStringLiteral("messagesDropped"));
            EXPECT_EQ(json(events[0].payload)["count"].toInt(), int(droppedWhileAway));
            return;
        }
        // The publisher was first: what it reported went unseen. Once more from a broker that is away.
        sub.reset();
        broker.stop();
        ASSERT_TRUE(waitUntil([&] { return !publisher.counters().connected; }, 30s));
        droppedWhileAway = 0;
    }
}

TEST(TelemetryBroker, RefusedLoginIsReported) {
    BrokerProcess broker(0, {{"bench", "right one"}});
    char templ[] = "/tmp/zarn-pw-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    const std::string dir = templ;
    auto feedWith = [&](const std::string& password) {
        const std::string file = dir + "/pw";
        std::ofstream(file) << password << "\n";
        ::chmod(file.c_str(), 0600);
        return TelemetryFeed::fromConfiguration(
            IniFile::fromText(iniWith(broker.port(), "User=bench\r\nPasswordFile=" + file + "\r\n")),
            QStringLiteral("x"), quickRetry());
    };
    {
        auto feed = feedWith("wrong");
        ASSERT_TRUE(feed && feed->publishing());
        ASSERT_TRUE(waitUntil([&] { return feed->counters().state.contains(QStringLiteral("login refused")); }, 30s))
            << feed->counters().state.toStdString();
        EXPECT_FALSE(feed->counters().connected);
        EXPECT_FALSE(feed->statusText().contains(QStringLiteral("wrong")));
    }
    {
        auto feed = feedWith("right one");
        ASSERT_TRUE(waitUntil([&] { return feed->counters().connected; }, 30s)) << feed->counters().state.toStdString();
    }
    {
        // A password file others can read is refused before any connection.
        std::ofstream(dir + "/pw") << "right one\n";
        ::chmod((dir + "/pw").c_str(), 0644);
        auto feed = TelemetryFeed::fromConfiguration(
            IniFile::fromText(iniWith(broker.port(), "User=bench\r\nPasswordFile=" + dir + "/pw\r\n")),
            QStringLiteral("x"));
        ASSERT_TRUE(feed);
        EXPECT_FALSE(feed->publishing());
        EXPECT_TRUE(feed->statusText().contains(QStringLiteral("chmod 600"))) << feed->statusText().toStdString();
        EXPECT_FALSE(feed->statusText().contains(QStringLiteral("right one")));
    }
    (void)std::system(("rm -rf '" + dir + "'").c_str());
}
