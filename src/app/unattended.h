#pragma once
// What lets the program run without anyone at the keyboard: the start-time
// actions of the command line (connect, load a sequence, run it once the first
// poll has arrived) and the environment hooks for scripted runs and
// measurements (a "ready" line, an exit timer, screenshots of both windows).

#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace psu {

class FrontPanelWindow;
class CommWindow;

// The environment hooks, all off when their variables are unset.
//   ZARNPSU_REPORT_READY=1    "zarnpsu ready <ms>" on standard error once the
//                             front panel is shown and the configuration loaded;
//                             <ms> is the monotonic clock (steady_clock) in ms.
//   ZARNPSU_EXIT_AFTER_MS=N   N ms after that moment the program closes as a
//                             log-off does: disconnect, no question, exit 0.
//   ZARNPSU_SCREENSHOTS=DIR   just before that close, both windows into
//                             DIR/frontp.png and DIR/comm.png.
//   ZARNPSU_REPORT_GAPS=1     a 10 ms timer watches the window thread; at the end
//                             "zarnpsu gaps: longest <ms> ms over <n> ticks, RSS
//                             <kB> kB at start, peak <kB> kB" on standard error.
//   ZARNPSU_UDP_PORT=N        the UDP listener binds port N (1..65535) instead of
//                             8462, so a test's datagrams reach this program only.
//   ZARNPSU_STALL_WINDOW_MS=N N ms after the first answered poll the window
//                             thread sleeps for N ms, announced on standard error
//                             ("zarnpsu window stall at <ms> for <N> ms", <ms> as
//                             in the ready line): a stuck window thread on demand.
//   ZARNPSU_LOG_ROW_PERIOD_S=N measurement-log rows every N run seconds (1..360)
//                             instead of 360: a long run's rows within a test.
struct UnattendedHooks {
    bool reportReady = false;
    std::optional<int> exitAfterMs;
    QString screenshotDir;
    bool reportGaps = false;
    std::optional<uint16_t> udpPort;
    std::optional<int> stallWindowMs;
    std::optional<int> logRowPeriodS;
    // Values that were set but not understood, one text each (for standard error).
    QStringList problems;

    static UnattendedHooks fromEnvironment(const QProcessEnvironment& env);
};

// "zarnpsu ready <ms>", the monotonic clock now.
QString readyLine();

// Window thread: says so on standard error, then blocks the thread for ms.
void stallWindowThread(int ms);

// Shows the communication window and grabs both windows into dir/frontp.png and
// dir/comm.png, creating dir. Returns an empty text, or what went wrong.
QString saveScreenshots(FrontPanelWindow& frontPanel, CommWindow& comm, const QString& dir);

}  // namespace psu
