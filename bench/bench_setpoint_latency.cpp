// From a set-point change on the window thread (the voltage bar's value) to its
// line arriving at the simulated supply, which answers at once. The arrival is
// the supply's record stamp (CLOCK_MONOTONIC, the clock of steady_clock).
// The first change is made right after the supply's limits reach the bars, with
// no warm-up, and counted with the others. Before that, one change is made while
// the handshake still runs and printed apart: its line waits for the handshake.
// Usage: bench_setpoint_latency [changes]   (default 1000). The last line is "p99 X ms".

#include <cstdio>
#include <cstdlib>

#include "bench_window_setup.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int changes = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::printMachine();

    bench::ConnectedWindows win;
    if (!win.startConnecting()) {
        std::fprintf(stderr, "the connection did not start\n");
        return 1;
    }
    bench::RecordTail tail(win.sim.recordPath());
    auto* bar = win.frontPanel->findChild<QScrollBar*>(QStringLiteral("voltsb"));
    // One change while the handshake runs: the loop that sends it starts after the handshake.
    {
        const double changed = bench::nowMs();
        bar->setValue(25);
        double arrived = -1, limitsAsked = -1;
        bench::ConnectedWindows::waitFor(
            [&] {
                for (const auto& e : tail.next()) {
                    if (limitsAsked < 0 && e.text.rfind("sour:curr:max?", 0) == 0) limitsAsked = e.ms;
                    if (arrived < 0 && e.text.rfind("sour:volt 2.50;", 0) == 0) arrived = e.ms;
                }
                return arrived >= 0;
            },
            5000);
        std::printf("a change during the handshake: %.1f ms, of which %.1f ms before the last handshake line\n",
                    arrived - changed, limitsAsked - changed);
    }
    if (!win.waitForLimits()) {
        std::fprintf(stderr, "the limits did not arrive\n");
        return 1;
    }
    const int top = bar->maximum();
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < changes; ++i) {
        // A value that differs from the one before, so that the bar reports it.
        const int value = 10 + (i % std::max(1, top - 20));
        const std::string expected = "sour:volt " + QString::asprintf("%.2f", value / 10.0).toStdString() + ";";
        const double changed = bench::nowMs();
        bar->setValue(value);
        double arrived = -1;
        const bool seen = bench::ConnectedWindows::waitFor(
            [&] {
                for (const auto& e : tail.next())
                    if (arrived < 0 && e.text.rfind(expected, 0) == 0) arrived = e.ms;
                return arrived >= 0;
            },
            3000);
        if (!seen) {
            ++missed;
            std::fprintf(stderr, "change %d: no line starting with %s\n", i, expected.c_str());
            continue;
        }
        latencies.push_back(arrived - changed);
        if (arrived - changed > 50) std::fprintf(stderr, "change %d took %.1f ms\n", i, arrived - changed);
    }
    std::printf("changes %d, arrived %zu, missed %d\n", changes, latencies.size(), missed);
    if (!latencies.empty()) std::printf("first change after the limits %.3f ms\n", latencies.front());
    std::printf("min %.3f ms, p50 %.3f ms, p90 %.3f ms, max %.3f ms\n", bench::percentile(latencies, 0),
                bench::percentile(latencies, 50), bench::percentile(latencies, 90), bench::percentile(latencies, 100));
    std::printf("p50 %.3f ms\n", bench::percentile(latencies, 50));
    std::printf("p99 %.3f ms\n", bench::percentile(latencies, 99));
    return missed == 0 ? 0 : 1;
}
