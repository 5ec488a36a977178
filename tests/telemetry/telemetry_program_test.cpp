// The program with a [Telemetry] section, against the simulated supply and a
// private broker: what a dashboard subscribed to its topics sees.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "e2e/program_child.h"
#include "support/sim_process.h"
#include "telemetry/broker_process.h"

using namespace telemetrytest;
using namespace std::chrono_literals;

namespace {

// A payload that is not a JSON object gives an empty object, so a comparison with one of its
// fields is just false and a waiting test goes on waiting.
QJsonObject json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

// The topic is fixed, so a test that looks for events has to configure Topic=lab/prog.
bool hasEvent(const std::vector<Received>& all, const QString& name) {
    for (const auto& m : all)
        if (m.topic == "lab/prog/event" && json(m.payload)["event"].toString() == name) return true;
    return false;
}

// Keeps the order in which the messages arrived, so back() of the result is the newest one on that
// topic.
std::vector<QJsonObject> on(const std::vector<Received>& all, const std::string& topic) {
    std::vector<QJsonObject> r;
    for (const auto& m : all)
        if (m.topic == topic) r.push_back(json(m.payload));
    return r;
}

// Puts the settings file below the child's own home, with the folder made first. Call it before
// child.start(), since the settings are checked when the program starts.
void writeConfig(e2e::ProgramChild& child, const QStringList& telemetryLines) {
    const QString folder = child.home.filePath(QStringLiteral("config/Zarn Calvork Service/PSU 4400Q/"));
    QDir().mkpath(folder);
    e2e::writeLines(folder + QStringLiteral("ZarnPSU.ini"),
                    QStringList{QStringLiteral("[Telemetry]")} + telemetryLines);
}

}  // namespace

TEST(TelemetryProgram, PublishesWhileItDrivesTheSupplyAndSaysGoodbye) {
    BrokerProcess broker;
    // Subscribed before the program is started: a broker passes a message that is not retained
    // just to those subscribed at that moment, so programStart could be missed otherwise.
    Subscriber sub(broker.port(), "lab/prog/#");
    psutest::SimProcess sim;
    e2e::ProgramChild child;
    writeConfig(child, {QStringLiteral("Broker=127.0.0.1:%1").arg(broker.port()), QStringLiteral("Topic=lab/prog"),
                        QStringLiteral("Interval=200")});
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c"});
    ASSERT_TRUE(child.process.waitForStarted(10000));

    const std::string address = "127.0.0.1:" + sim.portText();
    // The condition looks at everything received so far, so it does not matter in which order
    // events, measurements and states come in. The connection and the identity must be seen in one
    // and the same state, not in two different ones.
    ASSERT_TRUE(sub.waitFor(
        [&](const auto& all) {
            if (!hasEvent(all, QStringLiteral("programStart")) || !hasEvent(all, QStringLiteral("connectionStarted")))
                return false;
            if (on(all, "lab/prog/measure").size() < 3) return false;
            for (const QJsonObject& s : on(all, "lab/prog/state"))
                if (s["connected"] == true && !s["identity"].toString().isEmpty()) return true;
            return false;
        },
        60s))
        << child.errorText().toStdString();

    // The program is still running and publishing, so the checks below work on one copy of the
    // messages instead of a list that grows between them.
    const auto all = sub.messages();
    const auto states = on(all, "lab/prog/state");
    // Only the newest state waits for the broker, so whether the first one seen
    // predates the supply's answer depends on which connection was quicker.
    for (const QJsonObject& s : states) {
        // Holds for each state seen before the program is asked to end; online turns false with
        // the farewell.
        EXPECT_EQ(s["online"], true);
        if (s["connected"] == true) {
            EXPECT_EQ(s["address"].toString().toStdString(), address);
        }
    }
    for (const QJsonObject& m : on(all, "lab/prog/measure")) {
        EXPECT_GE(m["samples"].toInt(), 1);
        EXPECT_TRUE(m["voltage"]["mean"].isDouble());
        EXPECT_LE(m["voltage"]["min"].toDouble(), m["voltage"]["max"].toDouble());
        EXPECT_TRUE(m["condition"].isObject());
    }

    // An orderly end, unlike the kill in the next test: the exit code is 0 and the farewell comes
    // from the program itself.
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(30000));
    EXPECT_EQ(child.process.exitCode(), 0);
    // The process may be gone before its last messages have reached the subscriber, so this waits
    // again. The offline state has to be the last one, with no online state behind it.
    ASSERT_TRUE(sub.waitFor([](const auto& all) {
        const auto states = on(all, "lab/prog/state");
        return hasEvent(all, QStringLiteral("programEnd")) && !states.empty() && states.back()["online"] == false;
    })) << broker.log();
    // This reason tells the farewell from the last will, which says "gone without goodbye".
    EXPECT_EQ(on(sub.messages(), "lab/prog/state").back()["reason"], QStringLiteral("program ended"));
}

TEST(TelemetryProgram, KilledProgramLeavesItsLastWill) {
    BrokerProcess broker;
    // Listens to the state topic alone, so each message received here is a state and back() needs
    // no filter.
    Subscriber sub(broker.port(), "lab/prog/state");
    e2e::ProgramChild child;
    writeConfig(child, {QStringLiteral("Broker=127.0.0.1:%1").arg(broker.port()), QStringLiteral("Topic=lab/prog")});
    // No supply is simulated and the port is closed: the state must be published without any
    // connection to a device.
    child.start({"/a", "127.0.0.1", "/p", QString::number(psutest::closedPort())});
    ASSERT_TRUE(child.process.waitForStarted(10000));
    // The state goes out with the first connection to the broker, before any supply.
    ASSERT_TRUE(sub.waitFor([](const auto& all) { return !all.empty(); }, 60s));
    // Killing is useful just after the wait above. In MQTT the will is handed over when the client
    // connects, so a program killed before that would leave the broker nothing to publish.
    child.process.kill();  // SIGKILL: no goodbye
    ASSERT_TRUE(child.process.waitForFinished(10000));
    // The broker sends the will once it notices that the connection broke off without a
    // disconnect, which can be later than the end of the process.
    ASSERT_TRUE(sub.waitFor([](const auto& all) {
        return !all.empty() && json(all.back().payload)["reason"] == QStringLiteral("gone without goodbye");
    })) << broker.log();
    EXPECT_EQ(json(sub.messages().back().payload)["online"], false);
}

TEST(TelemetryProgram, PasswordFileOthersCanReadIsRefusedAndTheProgramRunsOn) {
    psutest::SimProcess sim;
    e2e::ProgramChild child;
    // The file lies in the child's home and is made readable for others after it is written, so
    // its mode is the reason for the refusal.
    const QString pw = child.home.filePath(QStringLiteral("mqtt-password"));
    e2e::writeLines(pw, {QStringLiteral("s3cret")});
    ::chmod(pw.toLocal8Bit().constData(), 0644);
    // A closed port will do as the broker, because the refusal comes from checking the settings
    // and needs no connection.
    writeConfig(child, {QStringLiteral("Broker=127.0.0.1:%1").arg(psutest::closedPort()), QStringLiteral("User=bench"),
                        QStringLiteral("PasswordFile=") + pw});
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c"});
    ASSERT_TRUE(child.process.waitForStarted(10000));
    // The message must name the remedy, chmod 600, and not just the fault.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.errorText().contains(QStringLiteral("chmod 600")); }, 30000))
        << child.errorText().toStdString();
    // The password itself must not turn up on standard error, although the file that holds it is
    // what the message is about.
    EXPECT_FALSE(child.errorText().contains(QStringLiteral("s3cret")));
    // The supply is driven as without telemetry.
    EXPECT_TRUE(sim.waitForRecord([](const auto& lines) { return lines.size() > 15; }, 60s));
    // Refused telemetry does not count as a failure of the program: it ends on request with exit
    // code 0.
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(30000));
    EXPECT_EQ(child.process.exitCode(), 0);
}

// A configuration that cannot work is refused at the start with the reason on
// standard error, and the program drives the supply as without telemetry: a CA
// file that would block the start (a FIFO), a topic prefix the broker library
// refuses (a control character).
TEST(TelemetryProgram, ACaFifoOrAControlCharacterInTheTopicIsRefusedAndTheProgramRunsOn) {
    const struct {
        const char* name;
        // A function rather than a plain list, because the FIFO has to be made in the home of the
        // child, and each case starts a new child.
        std::function<QStringList(e2e::ProgramChild&)> keys;
        QString reason;
    } cases[] = {
        {"CA file that is a FIFO",
         [](e2e::ProgramChild& child) {
             const QString fifo = child.home.filePath(QStringLiteral("ca.pem"));
             // Nobody opens this FIFO for writing, so an ordinary blocking open for reading would
             // not return, and the wait for the message below would run out.
             EXPECT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
             return QStringList{QStringLiteral("TLS=1"), QStringLiteral("CAFile=") + fifo};
         },
         QStringLiteral("is not a regular file")},
        {"control character in the topic",
         [](e2e::ProgramChild&) { return QStringList{QStringLiteral("Topic=lab/\x01prog")}; },
         QStringLiteral("holds the character U+0001")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psutest::SimProcess sim;
        e2e::ProgramChild child;
        // c.keys(child) is evaluated before writeConfig runs, so the FIFO exists by the time the
        // settings name it.
        writeConfig(child,
                    QStringList{QStringLiteral("Broker=127.0.0.1:%1").arg(psutest::closedPort())} + c.keys(child));
        child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c"});
        ASSERT_TRUE(child.process.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return child.errorText().contains(c.reason); }, 30000))
            << child.errorText().toStdString();
        // Each refusal carries this prefix, so a reader of standard error can tell that it
        // concerns telemetry and not the supply.
        EXPECT_TRUE(child.errorText().contains(QStringLiteral("zarnpsu: telemetry: ")))
            << child.errorText().toStdString();
        // The supply is driven as without telemetry.
        EXPECT_TRUE(sim.waitForRecord([](const auto& lines) { return lines.size() > 15; }, 60s));
        child.terminate();
        ASSERT_TRUE(child.process.waitForFinished(30000));
        EXPECT_EQ(child.process.exitCode(), 0);
    }
}

// A normal close while the sequence runs: the connection's end is its farewell,
// not a lost link, nothing says "connected" after it, and the last state is the
// goodbye. The numbers are those the program shows: 12 V at 1.2 A is 14.4 W,
// not 14.399999999999999.
TEST(TelemetryProgram, ANormalCloseDuringARunSaysGoodbyeWithoutALostLink) {
    BrokerProcess broker;
    Subscriber sub(broker.port(), "lab/prog/#");
    psutest::SimProcess sim;
    e2e::ProgramChild child;
    writeConfig(child, {QStringLiteral("Broker=127.0.0.1:%1").arg(broker.port()), QStringLiteral("Topic=lab/prog"),
                        QStringLiteral("Interval=100")});
    const QString sequence = child.home.filePath(QStringLiteral("run.time"));
    // Volt1=12000 stands for 12 V, the voltage that the measurements are compared with below.
    e2e::writeLines(sequence, e2e::timingSection(3600, 0, 7200) +
                                  QStringList{QString(), QStringLiteral("[Curve]"), QStringLiteral("Duration1=3600"),
                                              QStringLiteral("Volt1=12000"), QStringLiteral("Ampe1=2000")});
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c", "/s", sequence, "/r"});
    ASSERT_TRUE(child.process.waitForStarted(10000));
    // Counts the summaries whose smallest voltage is exactly 12. One that still holds a reading
    // from before the rise has a lower minimum, say 0 and 12 with min 0, and is left out. The
    // exact comparison works because the numbers are published rounded.
    const auto measuresAt12V = [](const std::vector<Received>& all) {
        return std::count_if(all.begin(), all.end(), [](const Received& m) {
            return m.topic == "lab/prog/measure" && json(m.payload)["voltage"].toObject()["min"].toDouble() == 12.0;
        });
    };
    // Three summaries at 12 V show that the sequence has taken hold of the output, so the close
    // below falls into the run.
    ASSERT_TRUE(sub.waitFor(
        [&](const auto& all) { return hasEvent(all, QStringLiteral("sequenceStart")) && measuresAt12V(all) >= 3; },
        60s))
        << child.errorText().toStdString();

    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(30000));
    EXPECT_EQ(child.process.exitCode(), 0);
    ASSERT_TRUE(sub.waitFor([](const auto& all) {
        const auto states = on(all, "lab/prog/state");
        return hasEvent(all, QStringLiteral("programEnd")) && !states.empty() && states.back()["online"] == false;
    })) << broker.log();

    // Taken after the farewell has arrived, so the checks cover the whole life of the program.
    const auto all = sub.messages();
    // The same disconnection could be reported under either name; a close that was asked for must
    // appear as connectionEnded alone.
    EXPECT_FALSE(hasEvent(all, QStringLiteral("linkLost")));
    EXPECT_TRUE(hasEvent(all, QStringLiteral("connectionEnded")));
    const auto states = on(all, "lab/prog/state");
    EXPECT_EQ(states.back()["reason"], QStringLiteral("program ended"));
    // Connected once, then not any more.
    bool wasConnected = false;
    // Set by the first state that is not connected after one that was. States from before the
    // connection are passed over: false, true, true, false is fine, while false, true, false, true
    // fails at the fourth. A state without the key counts as not connected.
    bool ended = false;
    for (const QJsonObject& s : states) {
        if (s["connected"] == true) {
            EXPECT_FALSE(ended) << QJsonDocument(s).toJson().toStdString();
            wasConnected = true;
        } else if (wasConnected) {
            ended = true;
        }
    }
    // Without these two checks a list in which the supply was never connected, or never let go,
    // would pass the loop.
    EXPECT_TRUE(wasConnected);
    EXPECT_TRUE(ended);

    // Five or more digits behind the point: readings have at most four, so 14.4 passes and
    // 14.399999999999999 is caught. It runs over the raw text of every message, not just the
    // measurements.
    const QRegularExpression binaryTail(QStringLiteral("\\d\\.\\d{5,}"));
    for (const auto& m : all) EXPECT_FALSE(binaryTail.match(QString::fromStdString(m.payload)).hasMatch()) << m.payload;
    bool sawPower = false;
    for (const QJsonObject& m : on(all, "lab/prog/measure"))
        if (m["voltage"]["min"].toDouble() == 12.0 && m["voltage"]["max"].toDouble() == 12.0) {
            // Looked at just where minimum and maximum are both 12 V, since a summary that spans
            // the rise has a lower mean power. The text 14.4 parses to the same double as the
            // literal, so the two can be compared exactly.
            EXPECT_EQ(m["power"]["mean"].toDouble(), 14.4);
            sawPower = true;
        }
    // Makes sure that at least one summary got as far as the comparison, as the loop passes when
    // none does.
    EXPECT_TRUE(sawPower);
}

// The telemetry does not wait for the windows: with the window thread stuck on
// purpose (ZARNPSU_STALL_WINDOW_MS) for 8 s, measurement messages keep reaching
// the broker at their interval, each with the polls of its own interval.
TEST(TelemetryProgram, MeasuresKeepTheirIntervalWhileTheWindowThreadIsStuck) {
    constexpr int stallMs = 8000;
    constexpr int intervalMs = 500;
    BrokerProcess broker;
    Subscriber sub(broker.port(), "lab/stall/measure");
    // Answers take 2 ms, as a real supply's do.
    psutest::SimProcess sim({"--delay", "2"});
    e2e::ProgramChild child;
    writeConfig(child, {QStringLiteral("Broker=127.0.0.1:%1").arg(broker.port()), QStringLiteral("Topic=lab/stall"),
                        QStringLiteral("Interval=%1").arg(intervalMs)});
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZARNPSU_STALL_WINDOW_MS"), QString::number(stallMs));
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c"}, env);
    ASSERT_TRUE(child.process.waitForStarted(10000));

    static const QRegularExpression stallLine(QStringLiteral("^zarnpsu window stall at (\\d+) for (\\d+) ms$"),
                                              QRegularExpression::MultilineOption);
    QRegularExpressionMatch m;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (m = stallLine.match(child.errorText())).hasMatch(); }, 90000))
        << child.errorText().toStdString();
    // The stall line's time is the monotonic clock, as steady_clock is here.
    const std::chrono::steady_clock::time_point stallFrom{std::chrono::milliseconds(m.captured(1).toLongLong())};
    const auto stallUntil = stallFrom + std::chrono::milliseconds(stallMs);
    // A measure that arrives after the stall: everything of the stall is in.
    ASSERT_TRUE(sub.waitFor(
        [&](const auto& all) { return !all.empty() && all.back().at > stallUntil + 2 * intervalMs * 1ms; }, 60s))
        << child.errorText().toStdString();
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(30000));

    // What came between half an interval after the stall began and half one before it ended.
    std::vector<std::chrono::steady_clock::time_point> during;
    for (const Received& r : sub.messages()) {
        if (r.at < stallFrom + intervalMs / 2 * 1ms || r.at > stallUntil - intervalMs / 2 * 1ms) continue;
        during.push_back(r.at);
        const QJsonObject measure = json(r.payload);
        EXPECT_GE(measure["samples"].toInt(), 1) << r.payload;
        EXPECT_TRUE(measure["voltage"]["mean"].isDouble()) << r.payload;
    }
    // 7 s hold about 14; a loaded machine may stretch a few of them, never stop them.
    ASSERT_GE(during.size(), 10u) << "the measures stopped while the window thread was stuck";
    std::chrono::milliseconds longest{0};
    for (std::size_t i = 1; i < during.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(during[i] - during[i - 1]);
        longest = std::max(longest, gap);
        EXPECT_LE(gap.count(), 3 * intervalMs) << "message " << i;
    }
    std::printf("measures while the window thread was stuck: %zu, longest gap %lld ms\n", during.size(),
                static_cast<long long>(longest.count()));
}
