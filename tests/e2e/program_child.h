#pragma once
// The real program as a child process: offscreen, with its own temporary HOME
// and XDG folders, so it never touches the user's files. Its standard error is
// kept for the tests; its standard output is passed on.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace e2e {

class ProgramChild {
public:
    ProgramChild() { QDir().mkpath(home.filePath(QStringLiteral("config"))); }
    ~ProgramChild() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // extraEnv: the hooks a test asks for.
    void start(const QStringList& args, const QProcessEnvironment& extraEnv = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Neither the test hooks nor the display or scaling of whoever runs the tests.
        for (const char* name :
             {"ZARNPSU_REPORT_READY", "ZARNPSU_EXIT_AFTER_MS", "ZARNPSU_SCREENSHOTS", "ZARNPSU_REPORT_GAPS",
              "ZARNPSU_UDP_PORT", "ZARNPSU_STALL_WINDOW_MS", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR",
              "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        for (const QString& key : extraEnv.keys()) env.insert(key, extraEnv.value(key));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process.start(QStringLiteral(ZARNPSU_PATH), args);
    }

    // Whether the process has its own handler for sig: it stands and listens.
    bool catches(int sig) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:")) {
                bool ok = false;
                const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
                return ok && (mask & (1ull << (sig - 1))) != 0;
            }
        }
        return false;
    }
    bool catchesTerm() const { return catches(SIGTERM); }

    void terminate() {
        // Sent anyway after the deadline: the caller's wait for the end then fails.
        (void)QTest::qWaitFor([this] { return catchesTerm(); }, 20000);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    }

    // Standard error so far (the whole of it once the process has ended).
    QString errorText() {
        stderrText += QString::fromLocal8Bit(process.readAllStandardError());
        return stderrText;
    }

    // The program's data folder under the temporary Documents.
    QString dataFolder() const { return home.filePath(QStringLiteral("Documents/Zarn Calvork Service/PSU 4400Q/")); }

    QTemporaryDir home;
    QProcess process;
    QString stderrText;
};

// A sequence file as the program writes it: CR LF after every line.
inline void writeLines(const QString& path, const QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const QString& line : lines) file.write(line.toLatin1() + "\r\n");
}

// "Reconnect automatically" on in the child's configuration, as the menu item stores it.
inline void reconnectOn(const ProgramChild& child) {
    const QString folder = child.home.filePath(QStringLiteral("config/Zarn Calvork Service/PSU 4400Q"));
    QDir().mkpath(folder);
    writeLines(folder + QStringLiteral("/ZarnPSU.ini"),
               {QStringLiteral("[Connection]"), QStringLiteral("Reconnect=1")});
}

// Channel 1 active with the given times in seconds; channels 2 to 6 take no part.
inline QStringList timingSection(int on1, int off1, int total1) {
    QStringList lines{QStringLiteral("[Timing]")};
    for (int i = 1; i <= 6; ++i) {
        const bool first = i == 1;
        lines << QStringLiteral("On%1=%2").arg(i).arg(first ? on1 : 60)
              << QStringLiteral("Off%1=%2").arg(i).arg(first ? off1 : 60) << QStringLiteral("Blink%1=-1").arg(i)
              << QStringLiteral("Runtime%1=%2").arg(i).arg(first ? total1 : 3600)
              << QStringLiteral("Active%1=%2").arg(i).arg(first ? 1 : 0);
    }
    return lines;
}

}  // namespace e2e
