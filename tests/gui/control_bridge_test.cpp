// The control endpoint in the program: both windows in this process, connected
// to psusim. The program's own commands change the run exactly as the menus and
// controls do: the supply's record holds the same lines for ZARN:START as for
// the menu's START, and so on.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "gui/control_host.h"
#include "comm_controls.h"
#include "reconnect_fixture.h"
#include "support/control_client.h"

namespace {

using psutest::RecordLine;
using reconnecttest::isPoll;

class ControlBridgeTest : public reconnecttest::ReconnectTest {
protected:
    void SetUp() override {
        ReconnectTest::SetUp();
        host =
            std::make_shared<psu::ControlHost>(ctx, *frontPanel, [this](bool on) { comm->showControlEndpointOn(on); });
        ctx.control = host;  // as the program's start does
        psu::ControlSettings settings;
        settings.enabled = true;
        settings.allowWrites = true;
        settings.socketPath = socketFolder.path() + QStringLiteral("/control.sock");
        host->apply(settings);
        ASSERT_TRUE(host->running());
        ASSERT_TRUE(client.connectUnix(settings.socketPath.toStdString()));
        // One steady channel and one curve step: nothing changes by itself while the tests look.
        sequence = dataHome.path() + QStringLiteral("/steady.time");
        QStringList lines{QStringLiteral("[Timing]")};
        for (int i = 1; i <= 6; ++i)
            lines << QStringLiteral("On%1=3600").arg(i) << QStringLiteral("Off%1=0").arg(i)
                  << QStringLiteral("Blink%1=-1").arg(i) << QStringLiteral("Runtime%1=86400").arg(i)
                  << QStringLiteral("Active%1=%2").arg(i).arg(i == 1 ? 1 : 0);
        lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=3600")
              << QStringLiteral("Volt1=5000") << QStringLiteral("Ampe1=1000");
        QFile file(sequence);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QString& l : lines) file.write(l.toLatin1() + "\r\n");
    }
    void TearDown() override {
        client.close();
        ctx.control.reset();
        host.reset();
        ReconnectTest::TearDown();
    }

    // A line to the endpoint and its answer, while the window thread goes on.
    std::optional<std::string> ask(const std::string& line) {
        if (!client.sendLine(line)) return std::nullopt;
        std::optional<std::string> answer;
        (void)QTest::qWaitFor([&] { return (answer = client.readLine(std::chrono::milliseconds(1))).has_value(); },
                              20000);
        return answer;
    }
    // A command that answers nothing, then the state: its answer comes once the command has been carried out.
    void command(const std::string& line) {
        ASSERT_TRUE(client.sendLine(line));
        const auto state = ask("ZARN:STATE?");
        ASSERT_TRUE(state) << line;
        ASSERT_EQ(state->front(), '{') << line << " answered " << *state;
    }

    // What an action puts on the wire besides the polls, up to the protection
    // read it asks for 200 ms later and the *cls after it.
    std::vector<std::string> linesOf(const std::function<void()>& action) {
        const std::size_t from = sim->record().size();
        action();
        std::vector<std::string> out;
        EXPECT_TRUE(recordHas([&](const std::vector<RecordLine>& rec) {
            out.clear();
            bool protRead = false;
            for (std::size_t i = from; i < rec.size(); ++i) {
                if (isPoll(rec[i])) continue;
                // A set-point command that the link took before the next one could
                // replace it goes out twice, whoever acted: one counts.
                if (!out.empty() && out.back() == rec[i].text && rec[i].text.rfind("sour:volt", 0) == 0) continue;
                out.push_back(rec[i].text);
                if (rec[i].text == psu::scpi::protQuery) protRead = true;
                if (protRead && rec[i].text == "*cls") return true;
            }
            return false;
        }));
        return out;
    }

    // Everything queued for the supply so far has gone out: a marker behind it in the queue has arrived.
    void settle(const std::string& mark) {
        const std::string line = "SIM:ECHO? " + mark;
        ctx.link->queueCommand(psu::mailbox::sendAndLog, line);
        ASSERT_TRUE(recordHas([&](const auto& rec) {
            return std::any_of(rec.begin(), rec.end(), [&](const RecordLine& l) { return l.text == line; });
        }));
    }

    void loadByMenu(const QString& path) {
        auto ask = std::exchange(frontPanel->files().questions.openFileName, [path] { return path; });
        frontptest::action(frontPanel, "readtimingmn")->trigger();
        frontPanel->files().questions.openFileName = std::move(ask);
    }

    QTemporaryDir socketFolder;
    std::shared_ptr<psu::ControlHost> host;
    psutest::ControlClient client;
    QString sequence;
};

TEST_F(ControlBridgeTest, StartAndStopSendWhatTheMenusSend) {
    loadByMenu(sequence);
    connectAndWaitForLimits();
    // Whatever the connection queued for the supply (its set-points) is out before anything is compared.
    settle("connected");
    const auto menuStart = linesOf([&] { frontptest::action(frontPanel, "statstopmenu")->trigger(); });
    const auto menuStop = linesOf([&] { frontptest::action(frontPanel, "statstopmenu")->trigger(); });
    const auto zarnStart = linesOf([&] { command("ZARN:START"); });
    EXPECT_TRUE(ctx.link->snapshot().sequenceRunning);
    EXPECT_EQ(frontptest::action(frontPanel, "statstopmenu")->text(), QStringLiteral("S&TOP"));
    // START while running changes nothing.
    const std::size_t before = sim->record().size();
    command("ZARN:START");
    settle("after the second START");
    const auto rec = sim->record();
    EXPECT_FALSE(std::any_of(rec.begin() + static_cast<long>(before), rec.end(), [](const RecordLine& l) {
        return l.text.rfind("sour:volt", 0) == 0;
    })) << "the second START sent something";
    const auto zarnStop = linesOf([&] { command("ZARN:STOP"); });
    EXPECT_FALSE(ctx.link->snapshot().sequenceRunning);
    EXPECT_EQ(menuStart, zarnStart);
    EXPECT_EQ(menuStop, zarnStop);
    ASSERT_FALSE(menuStart.empty());
    EXPECT_EQ(menuStart.front(), "sour:volt 5.00;sour:curr 1.00;output 1");
    ASSERT_FALSE(menuStop.empty());
    EXPECT_EQ(menuStop.front(), "sour:volt 5.00;sour:curr 1.00;output 0");
    // Restart as the menu's: the run time back to 0, running.
    const auto zarnRestart = linesOf([&] { command("ZARN:RESTART"); });
    EXPECT_TRUE(ctx.link->snapshot().sequenceRunning);
    ASSERT_FALSE(zarnRestart.empty());
    EXPECT_EQ(zarnRestart.front(), "sour:volt 5.00;sour:curr 1.00;output 1");
    // The log says who came and what they sent.
    EXPECT_TRUE(logHas(QStringLiteral("Control client 1 connected (unix socket, pid")));
    EXPECT_TRUE(logHas(QStringLiteral("CTRL> ZARN:START")));
}

TEST_F(ControlBridgeTest, SetpointsAndOutputAsTheControlsTakeThem) {
    connectAndWaitForLimits();
    auto* voltageEdit = frontptest::control<QLineEdit>(frontPanel, QStringLiteral("volted"));
    const std::size_t from = sim->record().size();
    command("ZARN:VOLT 12.5");
    command("ZARN:CURR 1.5");
    command("ZARN:OUTP ON");
    ASSERT_TRUE(recordHas([&](const auto& rec) {
        return std::any_of(rec.begin() + static_cast<long>(from), rec.end(),
                           [](const RecordLine& l) { return l.text == "sour:volt 12.50;sour:curr 1.50;output 1"; });
    }));
    EXPECT_EQ(voltageEdit->text(), QStringLiteral("12.50"));
    EXPECT_EQ(frontptest::control<QScrollBar>(frontPanel, QStringLiteral("voltsb"))->value(), 125);
    EXPECT_TRUE(ctx.dev->outputOn);
    EXPECT_DOUBLE_EQ(ctx.dev->voltageSetpoint, 12.5);
    // What the state says is what the panel holds.
    const auto state = ask("ZARN:STATE?");
    ASSERT_TRUE(state);
    EXPECT_NE(state->find("\"voltageSetpoint\":12.5"), std::string::npos) << *state;
    EXPECT_NE(state->find("\"outputOn\":true"), std::string::npos) << *state;
    EXPECT_NE(state->find("\"connected\":true"), std::string::npos) << *state;
    // A supply line after them is asked after they went out.
    EXPECT_EQ(ask("sour:volt?"), std::optional<std::string>("12.5000"));
}

TEST_F(ControlBridgeTest, LoadAsTheMenuLoadsAndSaysWhatWentWrong) {
    command("ZARN:LOAD " + sequence.toStdString());
    EXPECT_EQ(frontptest::control<QLabel>(frontPanel, QStringLiteral("selprgl"))->text(),
              QStringLiteral("steady.time"));
    EXPECT_EQ(ctx.session->sequenceFileName(), sequence);
    EXPECT_EQ(frontptest::curveStepCount(frontPanel), 1);
    EXPECT_EQ(ask("ZARN:LOAD /nonexistent/none.time"),
              std::optional<std::string>(psu::control::errorLine(psu::control::ControlError::fileNotFound)));
    EXPECT_EQ(ask("ZARN:LOAD relative.time"), std::optional<std::string>(psu::control::errorLine(
                                                  psu::control::ControlError::illegalValue, "not an absolute path")));
    // A file that is no sequence: an error line for the script, no box for the user.
    const QString bad = dataHome.path() + QStringLiteral("/bad.time");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5 * 1024 * 1024, 'x'));  // past what a sequence file may hold
    file.close();
    const auto answer = ask("ZARN:LOAD " + bad.toStdString());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("-200,\"Execution error;", 0), 0u) << *answer;
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(frontptest::curveStepCount(frontPanel), 1) << "the tables changed";
    // Not connected: START is refused as the menu's is disabled.
    EXPECT_EQ(ask("ZARN:START"),
              std::optional<std::string>(psu::control::errorLine(psu::control::ControlError::notConnected)));
    EXPECT_FALSE(ctx.link->snapshot().sequenceRunning);
}

TEST_F(ControlBridgeTest, TheSettingsMenuSwitchesTheEndpointAndStoresIt) {
    const QList<QAction*> items = commtest::control<QMenu>(comm, QStringLiteral("settingsmn"))->actions();
    const auto at = items.indexOf(commtest::action(comm, "reconnectmi"));
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, items.size());
    EXPECT_EQ(items[at + 1], commtest::action(comm, "controlmi"));
    EXPECT_EQ(commtest::action(comm, "controlmi")->text(), QStringLiteral("Control endpoint"));
    EXPECT_TRUE(commtest::action(comm, "controlmi")->isChecked());

    ctx.configFolder = dataHome.path() + QStringLiteral("/config/");
    const QString ini = ctx.configFolder + QStringLiteral("ZarnPSU.ini");
    const std::string socket = host->endpoint().socketPath();
    commtest::action(comm, "controlmi")->trigger();  // off
    EXPECT_FALSE(host->running());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(socket)));
    EXPECT_FALSE(psu::readControlSettings(ini).settings.enabled);
    EXPECT_TRUE(logHas(QStringLiteral("Control endpoint stopped")));
    // On again: the stored settings (a socket of its own here) and Enabled=1 written.
    psu::ControlSettings stored;
    stored.socketPath = QString::fromStdString(socket);
    psu::writeControlSettings(ini, stored);
    commtest::action(comm, "controlmi")->trigger();
    EXPECT_TRUE(host->running());
    EXPECT_TRUE(psu::readControlSettings(ini).settings.enabled);
    psutest::ControlClient again;
    ASSERT_TRUE(again.connectUnix(socket));
    EXPECT_TRUE(logHas(QStringLiteral("Control endpoint on ") + QString::fromStdString(socket) +
                       QStringLiteral(" (queries only)")));
    // The health line counts the clients.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return commtest::control<QLabel>(comm, QStringLiteral("healthlab"))
                ->text()
                .contains(QStringLiteral("Control clients 1"));
        },
        20000))
        << commtest::control<QLabel>(comm, QStringLiteral("healthlab"))->text().toStdString();
}

// What a settings dialog stores is taken at once: here writes refused from now on.
TEST_F(ControlBridgeTest, ChangedSettingsAreTakenAtOnce) {
    psu::ControlSettings settings = host->settings();
    ASSERT_TRUE(settings.allowWrites);
    settings.allowWrites = false;
    host->apply(settings);
    ASSERT_TRUE(host->running());
    // The old connection went with the old settings; a new one gets the new rules.
    EXPECT_TRUE(client.waitClosed());
    ASSERT_TRUE(client.connectUnix(host->endpoint().socketPath()));
    EXPECT_EQ(ask("ZARN:LOGROW"),
              std::optional<std::string>(psu::control::errorLine(psu::control::ControlError::commandProtected)));
    settings.enabled = false;
    host->apply(settings);
    EXPECT_FALSE(host->running());
    EXPECT_FALSE(commtest::action(comm, "controlmi")->isChecked());
}

}  // namespace
