#pragma once
// What the chart benches share: a chart widget shown offscreen at the front
// panel's chart size, fed one point per series per update as the front panel
// does every 100 ms, and the window thread's CPU time per update, painting
// included (the update's own work, then the events that paint it).

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <time.h>
#include <vector>

#include "bench_support.h"

namespace bench {

inline double threadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Counts the paint events of a widget (a chart paints on its viewport).
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// The four quantities of update i: a slow wave with a little noise, so the
// axes rescale now and then as they would with a real supply.
inline std::array<double, 4> sampleValues(int i) {
    const double v = 12.0 + 0.5 * std::sin(i / 40.0) + 0.01 * ((i * 7919) % 13 - 6);
    const double a = 1.2 + 0.1 * std::sin(i / 25.0) + 0.001 * ((i * 104729) % 11 - 5);
    return {v, a, v * a, v / a};
}

struct ChartCost {
    double msPerUpdate = 0;
    double paintsPerUpdate = 0;
};

// Shows `widget` (460 x 208, the front panel's chart), fills it with 301 points
// through `append`, then times `updates` more appends with the painting they cause.
inline ChartCost timeChart(QWidget* widget, QWidget* paintTarget, const std::function<void(int)>& append, int updates) {
    widget->resize(460, 208);
    widget->show();
    for (int i = 0; i < 301; ++i) append(i);
    for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    PaintCounter counter;
    paintTarget->installEventFilter(&counter);
    const double from = threadCpuMs();
    for (int i = 301; i < 301 + updates; ++i) {
        append(i);
        // The scene's change, then the repaint it asks for.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    const double spent = threadCpuMs() - from;
    paintTarget->removeEventFilter(&counter);
    return {spent / updates, static_cast<double>(counter.paints) / updates};
}

// What every chart bench starts with: an offscreen application, the number of
// updates from the command line (default 600) and the machine line.
struct ChartBench {
    ChartBench(int& argc, char** argv)
        : app((setenv("QT_QPA_PLATFORM", "offscreen", 1), argc), argv),
          updates(argc > 1 ? std::max(10, std::atoi(argv[1])) : 600) {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        printMachine();
    }
    QApplication app;
    int updates;
};

inline void printChartCost(const char* name, const ChartCost& c) {
    std::printf("%-44s %.3f ms per update (%.2f paints each), %.2f %% of one core at 10 updates/s\n", name,
                c.msPerUpdate, c.paintsPerUpdate, c.msPerUpdate * 10.0 / 1000.0 * 100.0);
}

}  // namespace bench
