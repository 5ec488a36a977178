// What the program answers before it starts a window system: --help and
// --version, and a start without a usable display, judged alone and from the
// real program with no display in its environment.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app/early_answers.h"
#include "util/option_reader.h"

using namespace psu;

namespace {

// Two tests call answerBeforeWindowSystem directly with tables of arguments and made-up
// environments; the other two start the real executable and check that the same texts and exit
// codes come out of it. environment() feeds the direct calls and runProgram() the process runs.
// The first table and runProgram() point XDG_RUNTIME_DIR at a fresh temporary folder, so a Wayland
// socket of the session running the tests cannot count as a display.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> vars,
                                const QString& runtimeDir) {
    // Starts empty instead of copying systemEnvironment(), so a DISPLAY set where the tests run
    // cannot change the result of a case.
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    for (const auto& [name, value] : vars) env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return env;
}

}  // namespace

TEST(EarlyAnswers, WhoAnswersBeforeTheWindowSystem) {
    QTemporaryDir runtime;  // no Wayland socket in it
    ASSERT_TRUE(runtime.isValid());
    struct Case {
        const char* name;
        QStringList args;
        // An initializer_list does not own its elements. The braces in cases[] keep the arrays
        // alive as long as cases itself; a Case copied out of this function would be left with a
        // dangling env.
        std::initializer_list<std::pair<const char*, const char*>> env;
        int exitCode;  // -1: no early answer, the windows start
        bool helpOnStdout;
    } cases[] = {
        {"no display at all", {}, {}, exitNoDisplay, false},
        {"X11 display", {}, {{"DISPLAY", ":0"}}, -1, false},
        {"Wayland display", {}, {{"WAYLAND_DISPLAY", "wayland-1"}}, -1, false},
        {"offscreen needs none", {"/t", "x"}, {{"QT_QPA_PLATFORM", "offscreen"}}, -1, false},
        {"xcb asked for, only Wayland there",
         {},
         {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "w"}},
         exitNoDisplay,
         false},
        {"fallback list", {}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}, -1, false},
        {"-platform on the command line wins", {"-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "xcb"}}, -1, false},
        {"-display names the X server", {"-display", ":3"}, {}, -1, false},
        {"help box without display", {"/?"}, {}, 2, true},
        {"help box after Qt's own option", {"-platform", "xcb", "/?"}, {}, 2, true},
        {"? in a later parameter only", {"/a", "x?"}, {}, exitNoDisplay, false},
        {"help box with a display", {"/?"}, {{"DISPLAY", ":0"}}, -1, false},
    };
    // The platform decides which variable counts. With xcb asked for, WAYLAND_DISPLAY=w does not
    // help and the answer is exitNoDisplay; with the list "wayland;xcb", DISPLAY=:1 is enough
    // because one usable entry will do.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = answerBeforeWindowSystem(c.args, environment(c.env, runtime.path()));
        if (c.exitCode < 0) {
            EXPECT_FALSE(answer);
            continue;
        }
        // Ends the test before an empty answer is dereferenced below; the remaining rows are then
        // not run.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->exitCode, c.exitCode);
        EXPECT_TRUE(answer->standardError.startsWith(QStringLiteral("zarnpsu: cannot open its windows: no display")))
            << answer->standardError.toStdString();
        EXPECT_TRUE(answer->standardError.contains(QStringLiteral("QT_QPA_PLATFORM=offscreen")));
        // The help goes to standard output while the reason goes to standard error, so "/?"
        // without a display fills both streams and ends with 2. In the other rows standard output
        // must stay empty.
        EXPECT_EQ(answer->standardOutput, c.helpOnStdout ? helpText() + QLatin1Char('\n') : QString());
    }
}

// Among the GNU options the first one decides: "--version" before "--help" prints the version. A
// "/?" in front does not count as one, so "/?" "--help" gives the GNU help with exit code 0, not
// the help box's 2.
TEST(EarlyAnswers, GnuOptionsNeedNoDisplayAndTheFirstCounts) {
    const QProcessEnvironment none;
    struct Case {
        QStringList args;
        QString out;
    } cases[] = {
        {{"--help"}, gnuHelpText()},
        {{"--version"}, QStringLiteral("zarnpsu " ZARNPSU_VERSION "\n")},
        {{"/t", "Bench", "--version", "--help"}, QStringLiteral("zarnpsu " ZARNPSU_VERSION "\n")},
        {{"/?", "--help"}, gnuHelpText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Each row runs without and with a DISPLAY, and the answer must be the same. This differs
        // from "/?" alone, which gets no early answer once a display is there.
        for (const QProcessEnvironment& env : {none, environment({{"DISPLAY", ":0"}}, QString())}) {
            const auto answer = answerBeforeWindowSystem(c.args, env);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->exitCode, 0);
            EXPECT_EQ(answer->standardOutput, c.out);
            EXPECT_TRUE(answer->standardError.isEmpty());
        }
    }
    // The help lists every "/" option and the GNU ones.
    const QString help = gnuHelpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: zarnpsu ")));
    EXPECT_TRUE(help.contains(helpText()));
    // The leading newline ties each option to the start of its own line: for "/t" the text sought
    // is "\n /t - ", which a mention in the usage line would not satisfy.
    for (const char* option : {"/t", "/a", "/p", "/c", "/s", "/r", "/?", "--help", "--version"})
        EXPECT_TRUE(help.contains(QStringLiteral("\n ") + QString::fromLatin1(option) + QStringLiteral(" - ")))
            << option;
}

// ---- The real program -----------------------------------------------------------------

namespace {

// The defaults describe a failed run, so a field left unset cannot pass for a success.
struct Outcome {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out;
    QString err;
};

// The program with no display in its environment (unless display is given).
Outcome runProgram(const QStringList& args, const QString& display = {}) {
    // Declared before the QProcess, so it is destroyed after it: the process destructor waits for
    // a killed child, and only then is the folder deleted.
    QTemporaryDir home;
    // The child inherits the rest of the environment, which it may need to find its libraries. The
    // variables that could supply a display or choose a platform are taken out first, and DISPLAY
    // comes back only if the caller gave one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZARNPSU_EXIT_AFTER_MS"})
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZARNPSU_PATH), args);
    Outcome o;
    // False after a timeout and also when the program could not be started. The other fields mean
    // nothing then, which is why callers assert finished before they look at them.
    o.finished = p.waitForFinished(60000);
    o.status = p.exitStatus();
    o.code = p.exitCode();
    o.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    o.err = QString::fromLocal8Bit(p.readAllStandardError());
    if (!o.finished) p.kill();
    return o;
}

}  // namespace

TEST(EarlyAnswers, TheProgramAnswersHelpAndVersionWithoutADisplay) {
    const Outcome help = runProgram({QStringLiteral("--help")});
    ASSERT_TRUE(help.finished);
    EXPECT_EQ(help.status, QProcess::NormalExit);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, gnuHelpText());
    // Compared with an empty string, not searched for a message: a stray warning from Qt on this
    // path fails the test too.
    EXPECT_EQ(help.err, QString());

    const Outcome version = runProgram({QStringLiteral("--version")});
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.status, QProcess::NormalExit);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, QStringLiteral("zarnpsu " ZARNPSU_VERSION "\n"));
    EXPECT_EQ(version.err, QString());
}

TEST(EarlyAnswers, TheProgramEndsWithAMessageInsteadOfAnAbortWithoutADisplay) {
    // No display at all, and a display that names no X server (Qt's own failure).
    for (const QString& display : {QString(), QStringLiteral(":7391")}) {
        SCOPED_TRACE(display.toStdString());
        const Outcome plain = runProgram({QStringLiteral("/t"), QStringLiteral("x")}, display);
        ASSERT_TRUE(plain.finished);
        // An abort would show up here as CrashExit, whatever had been printed before it.
        EXPECT_EQ(plain.status, QProcess::NormalExit);
        EXPECT_EQ(plain.code, exitNoDisplay) << plain.err.toStdString();
        // Searched for anywhere in the stream, unlike in the direct test, because Qt may write
        // lines of its own first when it fails to connect.
        EXPECT_TRUE(plain.err.contains(QStringLiteral("zarnpsu: cannot open its windows: ")))
            << plain.err.toStdString();
        EXPECT_TRUE(plain.out.isEmpty());

        const Outcome help = runProgram({QStringLiteral("/?")}, display);
        ASSERT_TRUE(help.finished);
        EXPECT_EQ(help.status, QProcess::NormalExit);
        EXPECT_EQ(help.code, 2) << help.err.toStdString();
        EXPECT_EQ(help.out, helpText() + QLatin1Char('\n'));
        EXPECT_TRUE(help.err.contains(QStringLiteral("zarnpsu: cannot open its windows: "))) << help.err.toStdString();
    }
}
