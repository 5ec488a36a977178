/*
 * Turns environment variables into settings for a start with nobody at the screen, and carries out
 * some of what they ask: the ready line, a stall of the window thread and screenshots. A bad value
 * does not stop the start; it is left out and described in the problems list, which runProgram
 * prints to standard error. The settings travel in StartupSettings to the Program, whose timers
 * then call the functions here on the window thread.
 */
#include "app/unattended.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>

#include "gui/comm/comm_window.h"
#include "gui/front_panel/front_panel_window.h"

namespace psu {

namespace {

// Steady clock, not time of day: the values only make sense as differences, which a change of the
// system time cannot disturb.
long long monotonicMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

// A switch that is on with "1"; anything else but empty is a problem.
bool readSwitch(const QProcessEnvironment& env, const char* name, QStringList& problems) {
    const QString key = QString::fromLatin1(name);
    const QString value = env.value(key);
    // Unset and empty both mean off without a problem; "0" is off too, but is reported.
    if (value == QLatin1String("1")) return true;
    if (!value.isEmpty()) problems << QStringLiteral("%1 must be 1, not \"%2\": ignored").arg(key, value);
    return false;
}

// A whole number from min to max when the variable is set; what it must be is
// said in the problem otherwise.
std::optional<int> readWholeNumber(const QProcessEnvironment& env, const char* name, int min, int max,
                                   const char* mustBe, QStringList& problems) {
    const QString key = QString::fromLatin1(name);
    // Set but empty is not the same as unset: the empty text fails toInt and is reported.
    if (!env.contains(key)) return std::nullopt;
    const QString text = env.value(key);
    bool ok = false;
    const int value = text.toInt(&ok);
    // For the port, "70000" parses but exceeds 65535, so it gives a problem and no value, as "abc"
    // does.
    if (ok && value >= min && value <= max) return value;
    problems << QStringLiteral("%1 must be %2, not \"%3\": ignored").arg(key, QLatin1String(mustBe), text);
    return std::nullopt;
}

}  // namespace

UnattendedHooks UnattendedHooks::fromEnvironment(const QProcessEnvironment& env) {
    UnattendedHooks hooks;
    hooks.reportReady = readSwitch(env, "ZARNPSU_REPORT_READY", hooks.problems);
    // 0 is a valid value and differs from unset: the program then closes as soon as its loop runs
    // the timer.
    hooks.exitAfterMs = readWholeNumber(env, "ZARNPSU_EXIT_AFTER_MS", 0, std::numeric_limits<int>::max(),
                                        "a whole number of ms", hooks.problems);
    hooks.reportGaps = readSwitch(env, "ZARNPSU_REPORT_GAPS", hooks.problems);
    if (const auto port = readWholeNumber(env, "ZARNPSU_UDP_PORT", 1, 65535, "a port from 1 to 65535", hooks.problems))
        hooks.udpPort = static_cast<uint16_t>(*port);
    hooks.stallWindowMs = readWholeNumber(env, "ZARNPSU_STALL_WINDOW_MS", 0, std::numeric_limits<int>::max(),
                                          "a whole number of ms", hooks.problems);
    hooks.logRowPeriodS = readWholeNumber(env, "ZARNPSU_LOG_ROW_PERIOD_S", 1, 360,
                                          "a whole number of seconds from 1 to 360", hooks.problems);
    hooks.screenshotDir = env.value(QStringLiteral("ZARNPSU_SCREENSHOTS"));
    if (!hooks.screenshotDir.isEmpty() && !hooks.exitAfterMs)
        hooks.problems << QStringLiteral(
            "ZARNPSU_SCREENSHOTS is taken just before the close of ZARNPSU_EXIT_AFTER_MS, "
            "which is not set: no screenshots");
    return hooks;
}

QString readyLine() { return QStringLiteral("zarnpsu ready %1").arg(monotonicMs()); }

void stallWindowThread(int ms) {
    const QByteArray line =
        QStringLiteral("zarnpsu window stall at %1 for %2 ms\n").arg(monotonicMs()).arg(ms).toLatin1();
    // Written and flushed before the sleep, so the time in the line marks the start of the stall.
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    // A plain sleep: nothing of the loop runs, as when a handler hangs.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QString saveScreenshots(FrontPanelWindow& frontPanel, CommWindow& comm, const QString& dir) {
    if (!QDir().mkpath(dir)) return QStringLiteral("cannot create the folder ") + dir;
    comm.show();
    // The layout and the first paint of the window just shown.
    QCoreApplication::processEvents();
    const QDir folder(dir);
    const struct {
        QWidget* window;
        const char* name;
    } shots[] = {{&frontPanel, "frontp.png"}, {&comm, "comm.png"}};
    for (const auto& shot : shots) {
        const QString path = folder.filePath(QString::fromLatin1(shot.name));
        // The first failure ends the work, so frontp.png may exist without comm.png. An empty
        // result means both were written.
        if (!shot.window->grab().save(path, "PNG")) return QStringLiteral("cannot write ") + path;
    }
    return {};
}

}  // namespace psu
