// Start-up and end of the program: the command line, the help box, and the end
// of a process that is told to stop while its client thread waits for an answer.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "app/startup.h"
#include "link/scpi_text.h"
#include "gui/comm/comm_window.h"
#include "comm_controls.h"
#include "gui/front_panel/front_panel_window.h"
#include "panel_controls.h"
#include "util/option_reader.h"
#include "support/sim_process.h"

using namespace psu;

namespace {

// Helper for the tests here: settings whose help text lands in the caller's variables instead of a
// box on screen. A null pointer means that the test does not care for that value. The targets must
// outlive the start-up run, since only their addresses are kept.
StartupSettings settingsFor(const QStringList& params, int* helpShown = nullptr, QString* helpCaption = nullptr,
                            QString* helpText = nullptr) {
    StartupSettings s;
    s.params = params;
    // The start-up creates the configuration folder: a temporary one, never a real one.
    static const QTemporaryDir configHome;
    // The data path is an invented one, and CommandLineOptions compares it letter for letter. The
    // configuration home is static because QTemporaryDir deletes its folder when destroyed: as a
    // plain local it would be gone before the start-up uses the returned settings.
    s.folders = {QStringLiteral("/nonexistent/data/"), configHome.path() + QStringLiteral("/config/")};
    s.udpPort = 0;
    // Captured by value: the pointers are copied into the function object, which lives on in the
    // returned settings. Captured by reference, they would refer to parameters that no longer
    // exist once this function has returned.
    s.showHelp = [=](const QString& caption, const QString& text) {
        if (helpShown) ++*helpShown;
        if (helpCaption) *helpCaption = caption;
        if (helpText) *helpText = text;
    };
    return s;
}

// Looks through the top-level widgets of the application, which include hidden ones, so a
// communication window that was created but not yet opened counts as well.
bool anyProgramWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<FrontPanelWindow*>(w) || qobject_cast<CommWindow*>(w)) return true;
    }
    return false;
}

}  // namespace

// Runs a complete start-up for each row and compares what the windows and the session then hold.
// The rows fix the odd cases of the option reader: "/a -1" leaves the default host, while "/a /p
// 5025" gives the host "/p" and still sets the port to 5025, so "/p" serves as value and as
// option.
TEST(Startup, CommandLineOptions) {
    const QString defaultHost = QStringLiteral("192.168.1.182");
    const QString defaultPort = QStringLiteral("8462");
    struct Case {
        const char* name;
        QStringList params;
        QString host;
        QString port;
        QString appTitle;
        QString caption;
    } cases[] = {
        {"none", {}, defaultHost, defaultPort, "Zarn PSU Q4400", "Zarn PSU control 4400"},
        {"all three",
         {"/a", "10.0.0.5", "/p", "5025", "/t", "Bench"},
         "10.0.0.5",
         "5025",
         "Zarn PSU - Bench",
         "Zarn PSU Ctrl 4400 - Bench"},
        {"long form", {"//address=10.0.0.5"}, "10.0.0.5", defaultPort, "Zarn PSU Q4400", "Zarn PSU control 4400"},
        {"value beginning with -", {"/a", "-1"}, defaultHost, defaultPort, "Zarn PSU Q4400", "Zarn PSU control 4400"},
        {"an option as a value", {"/a", "/p", "5025"}, "/p", "5025", "Zarn PSU Q4400", "Zarn PSU control 4400"},
        {"case-sensitive", {"/A", "10.0.0.5"}, defaultHost, defaultPort, "Zarn PSU Q4400", "Zarn PSU control 4400"},
        {"the last counts",
         {"/a", "1.1.1.1", "/a", "2.2.2.2"},
         "2.2.2.2",
         defaultPort,
         "Zarn PSU Q4400",
         "Zarn PSU control 4400"},
        {"? after the first", {"/p", "5025", "/?"}, defaultHost, "5025", "Zarn PSU Q4400", "Zarn PSU control 4400"},
        {"names",
         {"/title", "Lab 3", "/port", "99"},
         defaultHost,
         "99",
         "Zarn PSU - Lab 3",
         "Zarn PSU Ctrl 4400 - Lab 3"},
        {"empty title", {"/t"}, defaultHost, defaultPort, "Zarn PSU Q4400", "Zarn PSU control 4400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each row. The row with "/?" as its third parameter needs this to stay
        // 0, as only the first parameter may ask for help.
        int helpShown = 0;
        // Owned by the loop body, so each program is destroyed before the next row starts its own.
        // The check after the loop relies on this too.
        std::unique_ptr<Program> program = startProgram(settingsFor(c.params, &helpShown));
        ASSERT_TRUE(program);
        EXPECT_EQ(helpShown, 0);
        EXPECT_EQ(commtest::hostEdit(program->comm)->text(), c.host);
        EXPECT_EQ(commtest::portEdit(program->comm)->text(), c.port);
        EXPECT_EQ(program->ctx.applicationTitle, c.appTitle);
        // Qt appends a display name to every window title on X11 and Wayland.
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QString());
        EXPECT_EQ(program->frontPanel->windowTitle(), c.caption);
        // The front panel is shown, the communication window waits to be opened.
        EXPECT_TRUE(program->frontPanel->isVisible());
        // Has to be checked before the menu action below is triggered, as that opens the window.
        EXPECT_FALSE(program->comm->isVisible());
        // The session's address in use is where the fields point, until a connection has one.
        EXPECT_EQ(program->ctx.session->addressInUse().text(), c.host + QLatin1Char(':') + c.port);
        EXPECT_EQ(program->ctx.dataFolder, QStringLiteral("/nonexistent/data/"));
        EXPECT_EQ(program->ctx.session->sequenceFileName(), QStringLiteral("/nonexistent/data/Default.time"));
        // The communication window is the one "Co&mmunication" opens.
        frontptest::action(program->frontPanel, "commmn")->trigger();
        EXPECT_TRUE(program->comm->isVisible());
    }
    // With the last program destroyed, neither of its windows may be left behind, hidden or not.
    EXPECT_FALSE(anyProgramWindow());
}

TEST(Startup, HelpOnAQuestionMarkInTheFirstParameter) {
    const QStringList cases[] = {{"/?"}, {"-?"}, {"?"}, {"a?b", "/a", "10.0.0.5"}};
    for (const QStringList& params : cases) {
        SCOPED_TRACE(params.join(' ').toStdString());
        int shown = 0;
        QString caption;
        QString text;
        EXPECT_EQ(runApplication(settingsFor(params, &shown, &caption, &text)), 2);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(caption, QStringLiteral("Zarn PSU Q4400"));
        EXPECT_EQ(text, QStringLiteral("Commmand line commands: \n\n /t - application \"title\"\n"
                                       " /a - ip \"address\" of device\n /p - TCP \"port\" of device\n"
                                       " /c - \"connect\" at start\n /s - load \"sequence\" file at start\n"
                                       " /r - \"run\" the sequence after the first poll"));
        EXPECT_FALSE(anyProgramWindow());
    }
}

TEST(Startup, HelpBoxHasNoOwnerAndTheQuestionIcon) {
    StartupSettings s = settingsFor({QStringLiteral("/?")});
    s.showHelp = nullptr;
    bool seen = false;
    // The box is modal and holds up runApplication until it is answered. The timer is therefore
    // started beforehand, and its ticks are delivered by the event loop that runs while the box is
    // open.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&seen, timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks that come before the box is on screen do nothing; the next one looks again 5 ms
        // later.
        if (!box || !box->isVisible()) return;
        timer->stop();
        // Deleted later and not at once, because this code runs inside the timer's own signal.
        timer->deleteLater();
        seen = true;
        EXPECT_EQ(box->parentWidget(), nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Zarn PSU Q4400"));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->text(), helpText());
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_FALSE(anyProgramWindow());
        // Comes last: the click closes the box and lets runApplication return.
        box->button(QMessageBox::Ok)->click();
    });
    timer->start();
    EXPECT_EQ(runApplication(s), 2);
    // Without this, a box that never appeared would skip the checks in the timer function
    // unnoticed.
    EXPECT_TRUE(seen);
}

// ---- The end of the process ---------------------------------------------------------

namespace {

// Whether the process has its own handler for sig (it is up and listening).
bool catchesSignal(qint64 pid, int sig) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has already gone has no such file. The answer is then false, and a waiting
    // caller asks on until its time-out.
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            // The mask is hexadecimal, with signal n at bit n - 1: SIGTERM is 15, so its bit is
            // 0x4000, and SIGINT, 2, has 0x2.
            return ok && (mask & (1ull << (sig - 1))) != 0;
        }
    }
    return false;
}

// A started program that cannot outlive its test: a failed ASSERT leaves the test function early,
// and the destructor then kills what still runs.
struct Child {
    QProcess process;

    void start(const QString& program, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Its files (none yet at start) go below the build tree.
        env.insert(QStringLiteral("HOME"), QStringLiteral(TEST_HOME));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral(TEST_HOME "/config"));
        process.setProcessEnvironment(env);
        // The child's output goes straight to that of the test, where its messages can be read
        // beside a failure.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, args);
    }
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

}  // namespace

TEST(ProgramEnd, TermAndIntEndTheRealProgramWithZero) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Child child;
        child.start(QStringLiteral(ZARNPSU_PATH), {QStringLiteral("/t"), QStringLiteral("signal test")});
        ASSERT_TRUE(child.process.waitForStarted(10000));
        const qint64 pid = child.process.processId();
        // The signal must not be sent earlier: until the program has its own handler, the default
        // action would kill it, and the exit would not be a normal one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return catchesSignal(pid, sig); }, 20000));
        ::kill(static_cast<pid_t>(pid), sig);
        ASSERT_TRUE(child.process.waitForFinished(20000));
        // Tells a program that returned from main from one that the signal killed; the exit code
        // means something only in the first case.
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.process.exitCode(), 0);
    }
}

TEST(ProgramEnd, TermWhileTheClientThreadWaitsForALateAnswer) {
    // Identified and configured at once; from then on every answer comes too late.
    psutest::SimProcess sim({"--delay", "3000", "--delay-from", "12"});
    // Declared after the simulator and so destroyed before it: the client is gone before its
    // supply is.
    Child child;
    // The same start-up as the program, connecting through the Settings menu once it stands.
    child.start(QStringLiteral(STARTUP_CHILD_PATH), {QStringLiteral("/a"), QStringLiteral("127.0.0.1"),
                                                     QStringLiteral("/p"), QString::fromStdString(sim.portText())});
    ASSERT_TRUE(child.process.waitForStarted(10000));
    const qint64 pid = child.process.processId();
    // Polling: the poll now waits 2 s for an answer that comes too late.
    ASSERT_TRUE(sim.waitForRecord(
        [](const std::vector<psutest::RecordLine>& lines) {
            // The voltage query must be the latest line on record, which shows that the client has
            // asked and nothing has followed yet.
            return !lines.empty() && lines.back().text.rfind("meas:volt?", std::string::npos) != std::string::npos;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return catchesSignal(pid, SIGTERM); }, 20000));

    QElapsedTimer clock;
    // Started just before the signal, so that the time for start-up and connecting does not count.
    clock.start();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // Allows more than the 8 s checked at the end, so a slow but orderly end still gets its exit
    // code and last line examined.
    ASSERT_TRUE(child.process.waitForFinished(20000));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    // The supply was handed back before the process went.
    const auto lines = sim.lines();
    ASSERT_FALSE(lines.empty());
    // The last line, not just any line: nothing may be sent to the supply after the farewell.
    EXPECT_EQ(lines.back(), std::string(scpi::farewell));
    // One receive time-out and a margin, not an open-ended wait.
    EXPECT_LT(clock.elapsed(), 8000);
}
