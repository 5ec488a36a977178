#pragma once
// A 10 ms timer on the window thread: the longest gap between two of its ticks is
// how long the thread was kept from its events. The reliability tests use it in
// their own process, and the program with ZARNPSU_REPORT_GAPS=1.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

namespace psu {

class WindowGapWatch {
public:
    WindowGapWatch();
    WindowGapWatch(const WindowGapWatch&) = delete;
    WindowGapWatch& operator=(const WindowGapWatch&) = delete;

    qint64 longestGapMs() const { return longest_; }
    long startRssKb() const { return startRssKb_; }
    int ticks() const { return ticks_; }
    void stop() { timer_.stop(); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
    int ticks_ = 0;
    long startRssKb_ = 0;
};

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
long processStatusKb(const char* field);

// "zarnpsu gaps: longest <ms> ms over <n> ticks, RSS <kB> kB at start, peak <kB> kB"
QString gapReportLine(const WindowGapWatch& watch);

}  // namespace psu
