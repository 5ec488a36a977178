/*
 * Measures with a repeating timer how long the window thread was kept from its events, and puts
 * the result with the process's memory figures into one line.
 */
#include "app/window_gap_watch.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace psu {

WindowGapWatch::WindowGapWatch() : startRssKb_(processStatusKb("VmRSS")) {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The first tick has no predecessor and only starts the measure: ticks at 10, 20 and 75 ms
        // give a longest gap of 55.
        if (ticks_++ > 0) longest_ = std::max(longest_, since_.elapsed());
        since_.restart();
    });
    timer_.start(10);
    since_.start();
}

long processStatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

QString gapReportLine(const WindowGapWatch& watch) {
    return QStringLiteral("zarnpsu gaps: longest %1 ms over %2 ticks, RSS %3 kB at start, peak %4 kB")
        .arg(watch.longestGapMs())
        .arg(watch.ticks())
        .arg(watch.startRssKb())
        .arg(processStatusKb("VmHWM"));
}

}  // namespace psu
