// runSeconds of a running sequence against the monotonic clock: the time of the
// first counted second and of the last one, compared with how many were counted.
// Usage: bench_runtime_drift [seconds]   (default 600). The last line is "drift X s".

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench_window_setup.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    bench::printMachine();

    bench::ConnectedWindows win;
    if (!win.start()) {
        std::fprintf(stderr, "the connection did not come up\n");
        return 1;
    }
    auto runSeconds = [&] { return win.ctx.link->snapshot().runSeconds; };
    win.frontPanel->setRunning(true);

    // Waits for the count to step and returns the step's time.
    auto nextStep = [&](int32_t& value) {
        const int32_t from = runSeconds();
        double at = -1;
        bench::ConnectedWindows::waitFor(
            [&] {
                value = runSeconds();
                if (value != from) at = bench::nowMs();
                return at >= 0;
            },
            5000);
        return at;
    };
    int32_t first = 0, last = 0;
    const double firstAt = nextStep(first);
    if (firstAt < 0) {
        std::fprintf(stderr, "runSeconds does not count\n");
        return 1;
    }
    bench::ConnectedWindows::waitFor([&] { return bench::nowMs() - firstAt >= seconds * 1000 - 1500; },
                                     seconds * 1000 + 10000);
    const double lastAt = nextStep(last);
    win.frontPanel->setRunning(false);
    const double clockSeconds = (lastAt - firstAt) / 1000.0;
    const int counted = last - first;
    std::printf("monotonic clock %.3f s between the first and the last step; runSeconds counted %d\n", clockSeconds,
                counted);
    std::printf("drift %+.3f s\n", counted - clockSeconds);
    return 0;
}
