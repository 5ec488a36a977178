// The History window after a week of poll reports: memory growth over the empty
// window, the time of one redraw (the chart rebuilt and painted), and the time
// to feed one report. Fed at full speed, with the clock of a supply polled
// 300 times a second. The redraw in the last line is the window thread's CPU
// time (the wall time, which load stretches, is printed above it).
//
//   bench_history [days] [reports per second]     (defaults 7 and 300)
//
// Last line: "rss growth G MB, redraw R ms, feed F us".

#include <QApplication>
#include <QChartView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gui/history/history_window.h"
#include "history/run_history.h"

namespace {

long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// CPU time of this thread: what a redraw costs, whatever else the machine runs.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double days = argc > 1 ? std::atof(argv[1]) : 7.0;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 300;
    const int64_t stepUs = 1'000'000 / std::max(rate, 1);

    psu::RunHistory history;
    psu::HistoryWindow window(history, QStringLiteral("bench"));
    window.resize(1200, 700);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QApplication::processEvents();
    const long rssEmpty = rssKb();

    const QDateTime start = QDateTime::currentDateTime();
    const auto total = static_cast<int64_t>(days * 86'400'000'000.0);
    int64_t reports = 0;
    const double feedStart = nowMs();
    for (int64_t us = 0; us < total; us += stepUs, ++reports) {
        const double t = static_cast<double>(us) * 1e-6;
        history.addReport(us / 1000, start, 12.0 + std::sin(t / 3600.0), 1.5 + 0.1 * std::cos(t / 600.0));
    }
    const double feedMs = nowMs() - feedStart;

    // A redraw as the timer does it: the chart rebuilt from the buckets and painted.
    std::vector<double> redraws, redrawCpu;
    for (int i = 0; i < 9; ++i) {
        history.addReport((total + (i + 1) * stepUs) / 1000, start, 12.0, 1.5);
        const double t0 = nowMs();
        const double c0 = cpuMs();
        window.redrawIfChanged();
        const double t1 = nowMs();
        auto* view = window.findChild<QChartView*>(QStringLiteral("historyChart"));
        view->viewport()->repaint();
        redraws.push_back(nowMs() - t0);
        redrawCpu.push_back(cpuMs() - c0);
        if (std::getenv("BENCH_SPLIT")) std::printf("rebuild %.2f ms, paint %.2f ms\n", t1 - t0, nowMs() - t1);
    }
    std::sort(redraws.begin(), redraws.end());
    std::sort(redrawCpu.begin(), redrawCpu.end());
    const long rssAfter = rssKb();

    const double feedUs = feedMs * 1000.0 / static_cast<double>(std::max<int64_t>(reports, 1));
    std::printf("%lld reports (%.1f days at %d/s) fed in %.0f ms; %zu buckets of %lld ms, %d merges\n",
                static_cast<long long>(reports), days, rate, feedMs, history.samples().bucketCount(),
                static_cast<long long>(history.samples().bucketSpanMs()), history.samples().merges());
    std::printf("redraw wall time min %.2f ms, median %.2f ms, max %.2f ms\n", redraws.front(),
                redraws[redraws.size() / 2], redraws.back());
    std::printf("redraw CPU time min %.2f ms, median %.2f ms, max %.2f ms\n", redrawCpu.front(),
                redrawCpu[redrawCpu.size() / 2], redrawCpu.back());
    std::printf("RSS empty window %ld kB, after %ld kB\n", rssEmpty, rssAfter);
    std::printf("rss growth %.2f MB, redraw %.2f ms, feed %.4f us\n", static_cast<double>(rssAfter - rssEmpty) / 1024.0,
                redrawCpu[redrawCpu.size() / 2], feedUs);
    return 0;
}
