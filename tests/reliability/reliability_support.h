#pragma once
// What the reliability tests share: the process's memory, and a watch on the
// window thread that notices when it stops handling events.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace reliability {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline long statusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = field + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}
inline long rssKb() { return statusKb("VmRSS"); }

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool underAsan = true;
#else
inline constexpr bool underAsan = false;
#endif
#else
inline constexpr bool underAsan = false;
#endif

// A generous bound on how much the resident set may grow in one test: the
// address sanitizer keeps freed memory in quarantine (256 MB by default).
inline constexpr long rssGrowthBoundKb = underAsan ? 700L * 1024 : 150L * 1024;

// A 10 ms timer on the window thread; the longest gap between two of its ticks
// is how long the thread was kept from its events.
class GapWatch {
public:
    GapWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (ticks_++ > 0) longest_ = std::max(longest_, since_.elapsed());
            since_.restart();
        });
        timer_.start(10);
        since_.start();
    }
    qint64 longestGapMs() const { return longest_; }
    int ticks() const { return ticks_; }
    void stop() { timer_.stop(); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
    int ticks_ = 0;
};

inline constexpr qint64 stallBoundMs = 500;
// The flood logs one line per datagram; an instrumented build handles each several
// times slower, so its backlog holds the window thread longer. The plain build keeps
// the real bound; the sanitizer build checks memory, not speed.
inline constexpr qint64 floodStallBoundMs = underAsan ? 5000 : stallBoundMs;
inline constexpr int floodMinTicks = underAsan ? 3 : 20;

}  // namespace reliability
