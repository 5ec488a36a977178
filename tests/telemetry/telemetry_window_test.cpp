// The communication window shows the broker's state and the message counts;
// without a [Telemetry] section there is no publisher and no label; a refused
// configuration is said in its traffic log and on the label.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "app/startup.h"
#include "gui/comm/comm_window.h"
#include "gui/comm_controls.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/panel_controls.h"
#include "support/sim_process.h"
#include "telemetry/broker_process.h"
#include "telemetry/telemetry_feed.h"

using namespace psu;

namespace {

QJsonObject json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

StartupSettings settingsIn(const QTemporaryDir& home, const QByteArray& ini) {
    StartupSettings s;
    s.folders = {home.filePath(QStringLiteral("data/")), home.filePath(QStringLiteral("config/"))};
    QDir().mkpath(s.folders.config);
    QFile file(s.folders.config + QStringLiteral("ZarnPSU.ini"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini);
    s.udpPort = 0;
    s.showHelp = [](const QString&, const QString&) {};
    return s;
}

}  // namespace

TEST(TelemetryWindow, CommunicationWindowShowsBrokerStateAndCounts) {
    telemetrytest::BrokerProcess broker;
    telemetrytest::Subscriber sub(broker.port(), "lab/win/#");
    QTemporaryDir home;
    const QByteArray ini =
        "[Telemetry]\r\nBroker=127.0.0.1:" + QByteArray::number(broker.port()) + "\r\nTopic=lab/win\r\n";
    std::unique_ptr<Program> program = startProgram(settingsIn(home, ini));
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->ctx.telemetry);
    auto* label = program->comm->statusBar()->findChild<QLabel*>(QStringLiteral("telemetrystatus"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // programStart and the first state.
    ASSERT_TRUE(sub.waitFor([](const auto& all) { return all.size() >= 2; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().contains(QStringLiteral("sent 2")); }, 20000))
        << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QStringLiteral("connected to 127.0.0.1:%1").arg(broker.port())))
        << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QStringLiteral("dropped 0")));

    // The broker goes away: the window says so, without waiting for it.
    broker.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().contains(QStringLiteral("lost")); }, 20000))
        << label->text().toStdString();
}

TEST(TelemetryWindow, OffWithoutTelemetrySection) {
    QTemporaryDir home;
    std::unique_ptr<Program> program = startProgram(settingsIn(home, "[Other]\r\nBroker=127.0.0.1:1\r\n"));
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->ctx.telemetry);
    EXPECT_FALSE(program->comm->statusBar()->findChild<QLabel*>(QStringLiteral("telemetrystatus")));
}

TEST(TelemetryWindow, ARefusedConfigurationIsSaidInTheTrafficLog) {
    QTemporaryDir home;
    const QByteArray fifo = home.filePath(QStringLiteral("ca.pem")).toLocal8Bit();
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const struct {
        const char* name;
        QByteArray keys;
        QString reason;
    } cases[] = {
        {"control character in the topic", "Topic=lab/\x01win\r\n",
         QStringLiteral("the topic prefix \"lab/<U+0001>win\" holds the character U+0001")},
        {"CA file that is a FIFO", "TLS=1\r\nCAFile=" + fifo + "\r\n",
         QStringLiteral("the CA file %1 is not a regular file").arg(QString::fromLocal8Bit(fifo))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A broker that is never asked: nothing may be sent anywhere.
        std::unique_ptr<Program> program =
            startProgram(settingsIn(home, "[Telemetry]\r\nBroker=127.0.0.1:1\r\n" + c.keys));
        ASSERT_TRUE(program);
        ASSERT_TRUE(program->ctx.telemetry);
        EXPECT_FALSE(program->ctx.telemetry->publishing());
        const QStringList log = commtest::logView(program->comm)->toPlainText().split(QLatin1Char('\n'));
        EXPECT_EQ(log.filter(QStringLiteral("Telemetry off: ") + c.reason).size(), 1)
            << commtest::logView(program->comm)->toPlainText().toStdString();
        auto* label = program->comm->statusBar()->findChild<QLabel*>(QStringLiteral("telemetrystatus"));
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->text().startsWith(QStringLiteral("MQTT: off: ") + c.reason)) << label->text().toStdString();
    }
}

// The first state names the supply that "/a" and "/p" give, before any
// connection; a connection is "connected" only once the supply has identified
// itself and been configured (its identity and maximums known), not from the
// Connect on. Waits for the broker before connecting, so no state is replaced
// unsent.
TEST(TelemetryWindow, StatesNameTheAddressAndConnectedWaitsForTheHandshake) {
    telemetrytest::BrokerProcess broker;
    telemetrytest::Subscriber sub(broker.port(), "lab/conn/state");
    psutest::SimProcess sim;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(sim.port());
    QTemporaryDir home;
    const QByteArray ini =
        "[Telemetry]\r\nBroker=127.0.0.1:" + QByteArray::number(broker.port()) + "\r\nTopic=lab/conn\r\n";
    StartupSettings settings = settingsIn(home, ini);
    settings.params = {QStringLiteral("/a"), QStringLiteral("127.0.0.1"), QStringLiteral("/p"),
                       QString::number(sim.port())};
    std::unique_ptr<Program> program = startProgram(settings);
    ASSERT_TRUE(program);
    ASSERT_TRUE(sub.waitFor([](const auto& all) { return !all.empty(); }));
    const QJsonObject first = json(sub.messages().front().payload);
    EXPECT_EQ(first["address"].toString(), address);
    EXPECT_EQ(first["connected"], false);

    // The window thread keeps going meanwhile: the link hands its status lines to it.
    frontptest::action(program->frontPanel, "connectmi")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto all = sub.messages();
            return std::any_of(all.begin(), all.end(),
                               [](const auto& m) { return json(m.payload)["connected"] == true; });
        },
        30000));
    for (const auto& m : sub.messages()) {
        const QJsonObject s = json(m.payload);
        EXPECT_EQ(s["address"].toString(), address) << m.payload;
        if (s["connected"] != true) continue;
        // The first connected state already knows the supply.
        EXPECT_TRUE(s["identity"].toString().startsWith(QStringLiteral("DELTA"))) << m.payload;
        EXPECT_EQ(s["maximums"]["voltage"], 70.0) << m.payload;
        break;
    }
    frontptest::action(program->frontPanel, "connectmi")->trigger();  // disconnect
    program->ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
}
