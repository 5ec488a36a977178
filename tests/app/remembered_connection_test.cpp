// The connection of the last accepted supply: written into ZarnPSU.ini when the
// handshake accepts a supply, offered at the next start, overridden by /a and /p.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/startup.h"
#include "files/connection_settings.h"
#include "gui/comm/comm_window.h"
#include "gui/comm_controls.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/panel_controls.h"
#include "support/file_bytes.h"
#include "support/sim_process.h"

using namespace psu;
using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;

namespace {

// Checks which address and port the program offers at start, and when it writes them to its ini
// file. The fixture gives each test its own temporary home and starts the program with folders
// inside it, so ini bytes, command line and window fields can be compared without touching the
// user's files. The first test needs no device; the other two connect to a simulator process and
// follow progress through the traffic log. An accepted supply must be saved and offered again, a
// refused one must leave no file.
class RememberedConnection : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no program starts on an unusable
    // folder.
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    QString configFolder() const { return home.path() + QStringLiteral("/config/"); }
    QString iniPath() const { return configFolder() + QStringLiteral("ZarnPSU.ini"); }

    std::unique_ptr<Program> start(const QStringList& params) {
        StartupSettings s;
        s.params = params;
        s.folders = {home.path() + QStringLiteral("/data/"), configFolder()};
        s.udpPort = 0;
        s.showHelp = [](const QString&, const QString&) {};
        return startProgram(s);
    }

    // Connects through the Settings menu and waits until the line is in the traffic log.
    static void connectUntilLogged(Program& program, const QString& line) {
        // The wait runs the event loop, which lets log lines arrive while it polls. A timeout
        // leaves only this helper, not the calling test.
        frontptest::action(program.frontPanel, "connectmi")->trigger();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return commtest::logView(program.comm)->toPlainText().contains(line); }, 30000))
            << commtest::logView(program.comm)->toPlainText().toStdString();
    }

    // Disconnects and waits for the client thread's end, so the program can go.
    static void disconnect(Program& program) {
        // The wait handles events in slices of up to 5 ms, so the window thread keeps working
        // while the client thread finishes.
        program.ctx.session->disconnectSupply();
        EXPECT_TRUE(program.ctx.link->waitForThreads(
            std::chrono::seconds(20), [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }));
    }

    QTemporaryDir home;
};

TEST_F(RememberedConnection, StartOffersTheRememberedConnectionUnlessTheCommandLineNamesAnother) {
    struct Case {
        const char* name;
        QByteArray ini;  // empty: no file
        QStringList params;
        QString host;
        QString port;
    } cases[] = {
        {"first start", {}, {}, "192.168.1.182", "8462"},
        {"only a sequence", psutest::exampleSequenceFile(), {}, "192.168.1.182", "8462"},
        {"remembered", crlf({"[Connection]", "Address=10.9.8.7", "Port=5025"}), {}, "10.9.8.7", "5025"},
        {"/a wins", crlf({"[Connection]", "Address=10.9.8.7", "Port=5025"}), {"/a", "10.0.0.5"}, "10.0.0.5", "5025"},
        {"/p wins", crlf({"[Connection]", "Address=10.9.8.7", "Port=5025"}), {"//port=99"}, "10.9.8.7", "99"},
        {"both win", crlf({"[Connection]", "Address=10.9.8.7", "Port=5025"}), {"/a", "h", "/p", "1"}, "h", "1"},
        {"an empty /a changes nothing", crlf({"[Connection]", "Address=10.9.8.7"}), {"/a", "-1"}, "10.9.8.7", "8462"},
        {"a port that is no port", crlf({"[Connection]", "Port=99999"}), {}, "192.168.1.182", "8462"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one home, so a file left by the previous case would otherwise decide
        // this one.
        QFile::remove(iniPath());
        if (!c.ini.isEmpty()) {
            ASSERT_TRUE(writeBytes(iniPath(), c.ini));
        }
        // Destroyed at the end of each pass, before the next case replaces the file.
        std::unique_ptr<Program> program = start(c.params);
        ASSERT_TRUE(program);
        EXPECT_EQ(commtest::hostEdit(program->comm)->text(), c.host);
        EXPECT_EQ(commtest::portEdit(program->comm)->text(), c.port);
        // Reading it writes nothing.
        EXPECT_EQ(readBytes(iniPath()), c.ini);
    }
}

TEST_F(RememberedConnection, AnAcceptedSupplyIsRememberedBesideTheSequenceAndOfferedNextTime) {
    psutest::SimProcess sim;
    // A configuration saved before: it must keep its bytes.
    ASSERT_TRUE(writeBytes(iniPath(), psutest::exampleSequenceFile()));
    {
        std::unique_ptr<Program> program = start({QStringLiteral("/a"), QStringLiteral("127.0.0.1"),
                                                  QStringLiteral("/p"), QString::fromStdString(sim.portText())});
        ASSERT_TRUE(program);
        connectUntilLogged(*program, QStringLiteral("Running..."));
        // The old bytes, one empty line, then the new section: the comparison covers the whole
        // file, so a rewritten sequence part fails too.
        const QByteArray expected = psutest::exampleSequenceFile() + "\r\n" +
                                    crlf({"[Connection]", "Address=127.0.0.1", ("Port=" + sim.portText()).c_str()});
        // The log line does not prove that the file is written yet, hence the polling.
        ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(iniPath()) == expected; }, 10000))
            << readBytes(iniPath()).toStdString();
        disconnect(*program);
    }
    // The next start without options offers it.
    std::unique_ptr<Program> program = start({});
    ASSERT_TRUE(program);
    EXPECT_EQ(commtest::hostEdit(program->comm)->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(commtest::portEdit(program->comm)->text(), QString::fromStdString(sim.portText()));
}

TEST_F(RememberedConnection, ARefusedSupplyIsNotRemembered) {
    psutest::SimProcess sim({"--idn", "ACME POWER,X1"});
    std::unique_ptr<Program> program = start({QStringLiteral("/a"), QStringLiteral("127.0.0.1"), QStringLiteral("/p"),
                                              QString::fromStdString(sim.portText())});
    ASSERT_TRUE(program);
    // The thread ends right after this line: whatever it posted has been posted.
    connectUntilLogged(*program, QStringLiteral("No Delta PSU, exiting..."));
    EXPECT_TRUE(program->ctx.link->waitForThreads(std::chrono::seconds(20),
                                                  [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }));
    // Delivers what is still queued after the thread's end; without it the check below could pass
    // before a wrong save had its chance.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(iniPath()));
}

}  // namespace
