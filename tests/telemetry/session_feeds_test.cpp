// The supply session feeds the run's history and the telemetry itself, from each
// pass's own values and from what happens to the run and the connection: what a
// dashboard subscribed to a real broker sees, and the marks on the history's
// time axis, with no window in the program.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

#include "files/ini_file.h"
#include "files/measurement_log.h"
#include "session/supply_session.h"
#include "support/link_report.h"
#include "telemetry/broker_process.h"
#include "telemetry/telemetry_feed.h"

using namespace psu;
using namespace telemetrytest;
using namespace std::chrono_literals;

namespace {

QJsonObject json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

std::vector<QJsonObject> events(const std::vector<Received>& all, const QString& name) {
    std::vector<QJsonObject> found;
    for (const auto& m : all)
        if (m.topic == "lab/sess/event" && json(m.payload)["event"].toString() == name)
            found.push_back(json(m.payload));
    return found;
}

class SessionFeeds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        session.setFiles(dir.path() + QStringLiteral("/"), QStringLiteral("Bench"));
        // Channel 1 for two seconds, one curve step of two seconds: over at run second 3.
        auto g = session.lock();
        SequenceRecords& r = session.records();
        for (ChannelTiming& c : r.channelTimings) c = ChannelTiming{0, 0, 60, 60, -1, false, 3600, 0};
        r.channelTimings[0] = ChannelTiming{0, 0, 10, 0, -1, true, 2, 0};
        r.curveSteps[0] = CurveStep{5.0, 1.0, 2, 0};
        session.setStepCount(1);
    }

    // One poll pass with these values, as the client thread reports it.
    void pass(const std::function<void(ThreadValues&)>& values) {
        psutest::reportFromLink(*link, values);
        session.handlePass(false, 3);
    }

    QStringList marks() const {
        QStringList texts;
        for (const HistoryEvent& e : session.history().events()) texts << e.text;
        return texts;
    }

    QTemporaryDir dir;
    std::shared_ptr<DeviceValues> dev = std::make_shared<DeviceValues>();
    std::shared_ptr<LinkState> link = std::make_shared<LinkState>();
    SupplySession session{dev, link};
};

}  // namespace

TEST_F(SessionFeeds, PassesAndTheRunsEventsReachTheHistoryAndTheBroker) {
    BrokerProcess broker;
    Subscriber sub(broker.port(), "lab/sess/#");
    const std::string ini =
        "[Telemetry]\r\nBroker=127.0.0.1:" + std::to_string(broker.port()) + "\r\nTopic=lab/sess\r\nInterval=100\r\n";
    std::shared_ptr<TelemetryFeed> feed = TelemetryFeed::fromConfiguration(IniFile::fromText(ini), QStringLiteral("x"));
    ASSERT_TRUE(feed && feed->publishing());
    session.setTelemetry(feed, QStringLiteral("10.0.0.9:8462"));
    ASSERT_TRUE(sub.waitFor([](const auto& all) { return !events(all, QStringLiteral("programStart")).empty(); }, 20s));

    session.recordConnectionEvent(true, QStringLiteral("127.0.0.1:5025"));
    dev->setIdentity("DELTA SIM,PS 70-24,SIM1,1.0");
    session.rememberIdentity();
    link->setLimits(70.0, 24.0);
    session.feedSupplyAccepted();
    session.setManualMode(true);
    session.startStop();
    for (int32_t second = 1; second <= 4; ++second) {
        pass([second](ThreadValues& t) {
            t.runSeconds = second;
            t.measuredVoltage = 5.0;
            t.measuredCurrent = 0.0;
        });
    }
    // The protection trips: marked, and an event of its own.
    pass([](ThreadValues& t) { t.protectionCondition = 4; });
    // A log row asked for: the dashboard hears which file it went to.
    session.writeLogRow(LogRowCause::DoubleClick);
    EXPECT_EQ(session.recordLinkEvent(QStringLiteral("Link lost: the supply closed the connection")), QString());
    // Passes at zero current until a measure goes out with them.
    const auto measureAtZeroCurrent = [](const std::vector<Received>& all) {
        return std::any_of(all.begin(), all.end(), [](const Received& m) {
            return m.topic == "lab/sess/measure" && json(m.payload)["current"].toObject()["max"].toDouble() == 0.0 &&
                   json(m.payload)["voltage"].toObject()["max"].toDouble() == 5.0;
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!measureAtZeroCurrent(sub.messages()) && std::chrono::steady_clock::now() < deadline) {
        pass([](ThreadValues&) {});
        QTest::qWait(20);  // the polls' own pace
    }
    ASSERT_TRUE(measureAtZeroCurrent(sub.messages()));
    // The program ends during the run: its connection's end is a farewell, not a lost link.
    session.programEnding();
    session.recordConnectionEvent(false, QStringLiteral("127.0.0.1:5025"));
    session.endTelemetry();
    // The goodbye: the event, then the offline state.
    ASSERT_TRUE(sub.waitFor(
        [](const auto& all) {
            const auto last =
                std::find_if(all.rbegin(), all.rend(), [](const Received& m) { return m.topic == "lab/sess/state"; });
            return !events(all, QStringLiteral("programEnd")).empty() && last != all.rend() &&
                   json(last->payload)["online"] == false;
        },
        20s))
        << broker.log();

    EXPECT_EQ(marks(),
              QStringList({"Connection started", "Sequence START", "Sequence finished", "Protection condition 4",
                           "Link lost: the supply closed the connection", "Connection ended"}));
    const auto all = sub.messages();
    ASSERT_EQ(events(all, QStringLiteral("connectionStarted")).size(), 1u);
    EXPECT_EQ(events(all, QStringLiteral("connectionStarted"))[0]["address"], QStringLiteral("127.0.0.1:5025"));
    EXPECT_EQ(events(all, QStringLiteral("sequenceStart")).size(), 1u);
    EXPECT_EQ(events(all, QStringLiteral("sequenceFinished")).size(), 1u);
    ASSERT_EQ(events(all, QStringLiteral("protection")).size(), 1u);
    EXPECT_EQ(events(all, QStringLiteral("protection"))[0]["condition"], 4);
    ASSERT_EQ(events(all, QStringLiteral("logRowWritten")).size(), 1u);
    const QString logFile = events(all, QStringLiteral("logRowWritten"))[0]["file"].toString();
    EXPECT_EQ(logFile, logFolder(dir.path() + QStringLiteral("/")) + logFileName(session.runState().runStartTime));
    EXPECT_TRUE(QFile::exists(logFile));
    ASSERT_EQ(events(all, QStringLiteral("linkEvent")).size(), 1u);
    EXPECT_EQ(events(all, QStringLiteral("linkEvent"))[0]["text"],
              QStringLiteral("Link lost: the supply closed the connection"));
    EXPECT_TRUE(events(all, QStringLiteral("linkLost")).empty());
    EXPECT_EQ(events(all, QStringLiteral("connectionEnded")).size(), 1u);

    // The states: the fields' address first, then the connection's, with the supply
    // and the manual mode as the session holds them.
    std::vector<QJsonObject> states;
    for (const auto& m : all)
        if (m.topic == "lab/sess/state") states.push_back(json(m.payload));
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front()["address"], QStringLiteral("10.0.0.9:8462"));
    const auto connected = std::find_if(states.begin(), states.end(), [](const QJsonObject& s) {
        return s["connected"] == true && s["sequenceRunning"] == true;
    });
    ASSERT_NE(connected, states.end());
    EXPECT_EQ((*connected)["address"], QStringLiteral("127.0.0.1:5025"));
    EXPECT_EQ((*connected)["identity"], QStringLiteral("DELTA SIM,PS 70-24,SIM1,1.0"));
    EXPECT_EQ((*connected)["manualMode"], true);
    EXPECT_EQ((*connected)["maximums"].toObject()["voltage"], 70.0);
    EXPECT_EQ(states.back()["online"], false);

    // The measures carry the readouts' values: 0 Ω at zero current.
    for (const auto& m : all) {
        if (m.topic != "lab/sess/measure") continue;
        const QJsonObject r = json(m.payload)["resistance"].toObject();
        EXPECT_EQ(r["max"], 0.0) << m.payload;
        EXPECT_EQ(r["min"], 0.0) << m.payload;
    }
}

// Every pass with values goes into the history; reserved answers are markers on
// the readouts, not values, and stay out.
TEST_F(SessionFeeds, EveryMeasuredPassGoesIntoTheHistory) {
    for (int i = 0; i < 20; ++i)
        pass([i](ThreadValues& t) {
            t.measuredVoltage = 10.0 + i;
            t.measuredCurrent = 0.5;
        });
    pass([](ThreadValues& t) { t.measuredVoltage = 9.9e37; });
    pass([](ThreadValues& t) { t.measuredCurrent = 9.91e37; });
    const SampleHistory samples = session.history().samples();
    uint64_t count = 0;
    double highest = 0;
    for (std::size_t i = 0; i < samples.bucketCount(); ++i) {
        count += samples.sampleCount(i);
        if (samples.sampleCount(i)) highest = std::max(highest, samples.stats(i, RunHistory::voltage).max);
    }
    EXPECT_EQ(count, 20u);
    EXPECT_DOUBLE_EQ(highest, 29.0);
    session.clearHistory();
    EXPECT_TRUE(session.history().empty());
}
