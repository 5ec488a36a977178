// Reconnecting, in this process: the two windows with "Reconnect automatically"
// against the simulated supply.
//  1. The supply is stopped and started again on the same port: from its return
//     (just before the start) to the first poll of the new connection in its
//     record, and from the try's connection (its first recorded line) to that
//     poll, which is the part after the backoff's wait.
//  2. The supply stops answering 3 s after each connection opens: from the stall's
//     start (the connection's first recorded line + 3000 ms) to the front panel
//     showing "Link lost".
// Usage: bench_reconnect [rounds]   (default 5). The last lines are the headline figures.

#include <QLabel>
#include <cstdio>
#include <cstdlib>

#include "bench_window_setup.h"

namespace {

bool isPoll(const std::string& text) { return text.rfind("meas:volt?", 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::printMachine();

    std::vector<double> returnToPoll, connectToPoll, stallToShown;
    {
        bench::ConnectedWindows win;
        if (!win.start()) {
            std::fprintf(stderr, "the connection did not come up\n");
            return 1;
        }
        win.comm->setReconnect(true);
        const std::string port = win.sim.portText();
        std::unique_ptr<psutest::SimProcess> sim;
        for (int i = 0; i < rounds; ++i) {
            if (sim)
                sim->stop();
            else
                win.sim.stop();
            if (!bench::ConnectedWindows::waitFor([&] { return win.linkShownLost(); }, 10000)) {
                std::fprintf(stderr, "round %d: the loss was not shown\n", i);
                return 1;
            }
            // Back at a different point of the first wait each round.
            const double lostAt = bench::nowMs();
            bench::ConnectedWindows::waitFor([&] { return false; }, 100.0 + 150.0 * i);
            const double back = bench::nowMs();
            sim = std::make_unique<psutest::SimProcess>(std::vector<std::string>{"--listen", "127.0.0.1:" + port});
            bench::RecordTail tail(sim->recordPath());
            double first = -1, poll = -1;
            const bool seen = bench::ConnectedWindows::waitFor(
                [&] {
                    for (const auto& e : tail.next()) {
                        if (first < 0) first = e.ms;
                        if (poll < 0 && isPoll(e.text)) poll = e.ms;
                    }
                    return poll >= 0 && !win.linkShownLost();
                },
                60000);
            if (!seen) {
                std::fprintf(stderr, "round %d: no resumed poll\n", i);
                return 1;
            }
            returnToPoll.push_back(poll - back);
            connectToPoll.push_back(poll - first);
            std::printf(
                "round %d: back %.0f ms after the loss was shown; first poll %.1f ms after the return, "
                "%.1f ms after the try connected\n",
                i, back - lostAt, poll - back, poll - first);
        }
    }
    {
        bench::ConnectedWindows win({"--stall-after-ms", "3000"});
        if (!win.start()) {
            std::fprintf(stderr, "the connection did not come up\n");
            return 1;
        }
        win.comm->setReconnect(true);
        bench::RecordTail tail(win.sim.recordPath());
        double opened = -1;
        for (int i = 0; i < rounds; ++i) {
            const bool shown = bench::ConnectedWindows::waitFor(
                [&] {
                    for (const auto& e : tail.next())
                        if (e.text == "*rst") opened = e.ms;
                    return win.linkShownLost();
                },
                30000);
            const double at = bench::nowMs();
            if (!shown || opened < 0) {
                std::fprintf(stderr, "round %d: the stall was not shown\n", i);
                return 1;
            }
            stallToShown.push_back(at - (opened + 3000));
            const double found = static_cast<double>(win.ctx.link->health.snapshot().lostSince) - (opened + 3000);
            std::printf("round %d: lost found %.1f ms and \"Link lost\" shown %.1f ms after the stall began\n", i,
                        found, at - (opened + 3000));
            opened = -1;
            // The reconnect brings a fresh connection, which stalls again.
            bench::ConnectedWindows::waitFor([&] { return !win.linkShownLost(); }, 60000);
        }
    }
    std::printf("return to first resumed poll: median %.0f ms, max %.0f ms (includes the backoff's wait)\n",
                bench::percentile(returnToPoll, 50), bench::percentile(returnToPoll, 100));
    std::printf("stall start to \"Link lost\" shown: median %.0f ms, max %.0f ms\n",
                bench::percentile(stallToShown, 50), bench::percentile(stallToShown, 100));
    std::printf("after the backoff's wait: try connected to first poll max %.0f ms\n",
                bench::percentile(connectToPoll, 100));
    return 0;
}
