// The control endpoint of the real program, from the outside: a script's line
// through socat gets a number back while the program goes on polling, and the
// Python example reads the state, asks the supply and starts a run.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "program_child.h"
#include "support/sim_process.h"

namespace {

using psutest::RecordLine;

bool isPoll(const RecordLine& l) { return l.text.rfind("meas:volt?;meas:curr?;uinp:cond?", 0) == 0; }
std::size_t polls(const std::vector<RecordLine>& record) {
    return static_cast<std::size_t>(std::count_if(record.begin(), record.end(), isPoll));
}

class ControlRun : public ::testing::Test {
protected:
    // The program with [Control] on, its socket in the test's home, connected to psusim.
    void startProgram(bool allowWrites, const QString& listen = {}) {
        const QString folder = child.home.filePath(QStringLiteral("config/Zarn Calvork Service/PSU 4400Q"));
        QDir().mkpath(folder);
        socket = child.home.filePath(QStringLiteral("run/control.sock"));
        QStringList ini{QStringLiteral("[Control]"), QStringLiteral("Enabled=1"), QStringLiteral("Socket=") + socket,
                        QStringLiteral("AllowWrites=%1").arg(allowWrites ? 1 : 0)};
        if (!listen.isEmpty()) ini << QStringLiteral("Listen=") + listen;
        e2e::writeLines(folder + QStringLiteral("/ZarnPSU.ini"), ini);
        child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c"});
        ASSERT_TRUE(child.process.waitForStarted(10000));
        ASSERT_TRUE(sim.waitForRecord([](const auto& rec) { return polls(rec) > 0; }, std::chrono::seconds(30)))
            << child.errorText().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 20000)) << child.errorText().toStdString();
    }
    void TearDown() override {
        if (child.process.state() != QProcess::NotRunning) {
            child.terminate();
            EXPECT_TRUE(child.process.waitForFinished(20000));
        }
    }

    // As a shell script would: printf 'LINE\n' | socat - UNIX-CONNECT:SOCKET
    QString socat(const QByteArray& lines) {
        QProcess p;
        p.start(QStringLiteral("socat"), {QStringLiteral("-t"), QStringLiteral("5"), QStringLiteral("-"),
                                          QStringLiteral("UNIX-CONNECT:") + socket});
        if (!p.waitForStarted(10000)) return QStringLiteral("(socat did not start)");
        p.write(lines);
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) p.kill();
        return QString::fromLatin1(p.readAllStandardOutput());
    }

    psutest::SimProcess sim;
    e2e::ProgramChild child;
    QString socket;
};

TEST_F(ControlRun, AQueryThroughSocatGetsANumberWhileTheProgramPolls) {
    startProgram(false);
    const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?([eE][-+]?\\d+)?\\n$"));
    QString answer;
    // The first try may come before the supply has identified itself (then: not connected).
    ASSERT_TRUE(QTest::qWaitFor([&] { return number.match(answer = socat("meas:volt?\n")).hasMatch(); }, 30000))
        << answer.toStdString() << child.errorText().toStdString();
    const std::size_t pollsThen = polls(sim.record());
    // The program polls on as before.
    EXPECT_TRUE(sim.waitForRecord([&](const auto& rec) { return polls(rec) >= pollsThen + 20; }));
    const auto record = sim.record();
    EXPECT_EQ(std::count_if(record.begin(), record.end(), [](const RecordLine& l) { return l.text == "meas:volt?"; }),
              1);
    // Queries only: a change is refused and never reaches the supply.
    EXPECT_EQ(socat("sour:volt 9\n"), QStringLiteral("-203,\"Command protected\"\n"));
    for (const RecordLine& l : sim.record()) EXPECT_NE(l.text, "sour:volt 9");
    const QString said = QStringLiteral("Control endpoint on ") + socket + QStringLiteral(" (queries only)");
    EXPECT_TRUE(QTest::qWaitFor([&] { return child.errorText().contains(said); }, 20000))
        << child.errorText().toStdString();
    // A normal end removes the socket.
    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    EXPECT_EQ(child.process.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(socket));
}

TEST_F(ControlRun, ThePythonExampleStartsARun) {
    startProgram(true);
    const QString sequence = child.home.filePath(QStringLiteral("demo.time"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DEMO_SEQUENCE), sequence));
    QProcess script;
    QString out;
    // Once the supply has identified itself the script sees it connected.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            script.start(QStringLiteral("python3"),
                         {QStringLiteral(EXAMPLE_SCRIPT), QStringLiteral("--socket"), socket,
                          QStringLiteral("--sequence"), sequence, QStringLiteral("--start")});
            if (!script.waitForFinished(30000)) script.kill();
            out = QString::fromUtf8(script.readAllStandardOutput() + script.readAllStandardError());
            return script.exitCode() == 0 && out.contains(QStringLiteral("connected: true"));
        },
        30000))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("supply: DELTA SIM"))) << out.toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("measured: -?\\d+\\.\\d{3} V  -?\\d+\\.\\d{3} A")).match(out).hasMatch())
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("loaded: ") + sequence)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("running: true"))) << out.toStdString();
    // The run is on the wire: the demo's first step with the output on, and the protection read START asks for.
    EXPECT_TRUE(sim.waitForLine("sour:volt 5.00;sour:curr 1.00;output 1")) << out.toStdString();
    EXPECT_TRUE(sim.waitForLine("stat:oper:shut:prot:cond?"));
}

TEST_F(ControlRun, ThePythonExampleIsToldWhenWritesAreNotAllowed) {
    startProgram(false);
    QProcess script;
    script.start(QStringLiteral("python3"),
                 {QStringLiteral(EXAMPLE_SCRIPT), QStringLiteral("--socket"), socket, QStringLiteral("--start")});
    ASSERT_TRUE(script.waitForFinished(30000));
    const QString err = QString::fromUtf8(script.readAllStandardError());
    EXPECT_EQ(script.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("refused: -203,\"Command protected\""))) << err.toStdString();
    for (const RecordLine& l : sim.record()) EXPECT_EQ(l.text.find("output 1"), std::string::npos) << l.text;
}

TEST_F(ControlRun, ATcpPortOffLoopbackIsRefusedAtStartWithAMessage) {
    startProgram(false, QStringLiteral("10.1.2.3:5025"));
    const QString said =
        QStringLiteral("[Control] Listen=10.1.2.3:5025 is refused: 10.1.2.3 is not a loopback address");
    EXPECT_TRUE(QTest::qWaitFor([&] { return child.errorText().contains(said); }, 20000))
        << child.errorText().toStdString();
    // The socket serves all the same; no TCP port was opened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return socat("ZARN:STATE?\n").startsWith(QLatin1Char('{')); }, 20000));
    EXPECT_FALSE(child.errorText().contains(QStringLiteral("5025 (")));
}

}  // namespace
