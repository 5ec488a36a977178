/*
 * Blocks its caller in a nested event loop until a steady-clock deadline passes, so other handlers
 * of the thread run before it returns.
 */
#include "gui/widgets/pause.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace psu {

void pauseWithMessages(uint32_t ms) {
    using clock = std::chrono::steady_clock;
    if (ms == 0) ms = 1;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        auto now = clock::now();
        if (now > deadline) break;
        // Rounded up: 0.4 ms left truncates to 0 and becomes 1, so the timer does not fire at
        // once, over and over.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        timer.start(static_cast<int>(left));
        loop.exec();
    }
}

}  // namespace psu
