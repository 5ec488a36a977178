// The real program as a child, connected to the simulated supply, polling and
// running a sequence (/a /p /c /s /r), beside the same program not connected and
// beside the floor: a bare C pass loop (bench_support.h) against a second
// simulated supply with the same options, all for the same time. Prints the CPU
// of each as a share of one core (utime + stime from /proc), the connected
// program's threads apart (window, link, UDP listener, session, control
// endpoint, the rest), how often the window, link and session threads woke
// (schedstat's run count, per second), and its peak RSS.
// The window thread has floors of its own beside it (window_floor_app.cpp): a
// bare window with the same 100 ms tick and clock, once without and once with a
// blinking caret, beside the program that is not connected; and beside the
// connected one, the same window with the front panel's four readouts and chart
// given a reading per tick.
//
// Two supply models per run: "worst case" answers at once (about 800 polls a
// second); "real supply" answers after 2 ms with 0.1 % noise on its readings
// (about 300 polls a second, a real supply's pace).
//
// Usage: bench_gui_cost [seconds] [--runs N]   (default 60 s per model, 1 run;
//        BENCH_ZARNPSU=path measures another build of the program)
//        bench_gui_cost --long [seconds]       (default 600 s, real-supply model)
// Each run also gives the goals' ratios: the window thread to the window that
// only shows readings, the added CPU to the C floor, the program not connected
// to the window with a caret. With several runs, each figure is given as
// min/median/max. The last line is
// "added A % of one core, floor F %, window W %" for the real-supply model (the
// medians), or "rss growth X MB" with --long.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "support/sim_process.h"

namespace {

// BENCH_ZARNPSU names another build of the program, to compare two versions
// with the same bench.
const char* programPath() {
    const char* other = std::getenv("BENCH_ZARNPSU");
    return other && *other ? other : ZARNPSU_PATH;
}

const std::vector<std::string> realSupply{"--delay", "2", "--noise", "0.1"};

int countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

// Shares of one core in percent, and what goes with them.
struct Figures {
    double added = 0, connected = 0, idle = 0, window = 0, link = 0, udp = 0, session = 0, control = 0, rest = 0;
    double floor = 0;
    double idleFloorTick = 0, idleFloorCaret = 0, displayFloor = 0;
    // The goals' ratios in this run: window thread to the window that only shows
    // readings, added CPU to the C floor, not connected to the window with a caret.
    double windowRatio = 0, addedRatio = 0, idleRatio = 0;
    // Wake-ups per second.
    double windowWakes = 0, linkWakes = 0, sessionWakes = 0, displayFloorWakes = 0, idleWakes = 0;
    double pollsPerSecond = 0, floorPassesPerSecond = 0, rssMb = 0, idleRssMb = 0, load = 0;
};

struct Measured {
    bool ok = false;
    Figures f;
    double rssMinute1Mb = 0, rssEndMb = 0;
};

double loadAverage() {
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    return load[0];
}

Measured measure(const std::vector<std::string>& simArgs, double seconds, bool longRun) {
    Measured m;
    psutest::SimProcess sim(simArgs);
    psutest::SimProcess floorSim(simArgs);
    bench::TempDir homeConnected, homeIdle;
    const std::string seq = homeConnected.path() + "/seq.time";
    bench::writeFile(seq, bench::sequenceText());

    bench::Child connected =
        bench::startProgram(programPath(), {"/a", "127.0.0.1", "/p", sim.portText(), "/c", "/s", seq, "/r"},
                            homeConnected.path(), {}, false);
    bench::Child idle;
    bench::Child floorTick, floorCaret, floorDisplay;
    if (!longRun) {
        floorDisplay = bench::startProgram(WINDOW_FLOOR_PATH, {"--display"}, homeIdle.path(), {}, false);
        idle = bench::startProgram(programPath(), {}, homeIdle.path(), {}, false);
        floorTick = bench::startProgram(WINDOW_FLOOR_PATH, {}, homeIdle.path(), {}, false);
        floorCaret = bench::startProgram(WINDOW_FLOOR_PATH, {"--caret"}, homeIdle.path(), {}, false);
    }
    const auto endIdleOnes = [&] {
        for (bench::Child* c : {&idle, &floorTick, &floorCaret, &floorDisplay})
            if (c->pid > 0) bench::endProgram(*c);
    };

    // Measured from the first poll on, so that the start-up is not counted.
    const std::string pollPrefix = "meas:volt?;";
    if (!sim.waitForRecord(
            [&](const std::vector<psutest::RecordLine>& rec) {
                for (const auto& r : rec)
                    if (r.text.rfind(pollPrefix, 0) == 0) return true;
                return false;
            },
            std::chrono::seconds(30))) {
        std::fprintf(stderr, "the program did not start polling\n");
        bench::endProgram(connected);
        endIdleOnes();
        return m;
    }
    std::unique_ptr<bench::PassLoop> floorLoop;
    if (!longRun) floorLoop = std::make_unique<bench::PassLoop>(floorSim.port());
    ::usleep(1000 * 1000);  // the last of the start-up
    const double from = bench::nowMs();
    const double cpuConnected0 = bench::cpuSeconds(connected.pid);
    const auto threads0 = bench::threadCpuSeconds(connected.pid);
    const auto runs0 = bench::threadRuns(connected.pid);
    const auto mainRuns = [](const bench::Child& c) { return c.pid > 0 ? bench::threadRuns(c.pid)["main"] : 0.0; };
    const double displayRuns0 = mainRuns(floorDisplay);
    const double idleRuns0 = mainRuns(idle);
    const double cpuIdle0 = idle.pid > 0 ? bench::cpuSeconds(idle.pid) : 0;
    const double cpuFloorTick0 = floorTick.pid > 0 ? bench::cpuSeconds(floorTick.pid) : 0;
    const double cpuFloorCaret0 = floorCaret.pid > 0 ? bench::cpuSeconds(floorCaret.pid) : 0;
    const double cpuFloorDisplay0 = floorDisplay.pid > 0 ? bench::cpuSeconds(floorDisplay.pid) : 0;
    const double floorCpu0 = floorLoop ? floorLoop->cpuSeconds() : 0;
    const long floorPasses0 = floorLoop ? floorLoop->passes() : 0;
    const auto polls0 = countPrefix(sim.lines(), pollPrefix);
    long rssMinute1 = -1;
    while (bench::nowMs() - from < seconds * 1000) {
        ::usleep(200 * 1000);
        if (rssMinute1 < 0 && bench::nowMs() - from >= std::min(60.0, seconds / 10) * 1000)
            rssMinute1 = bench::statusKb(connected.pid, "VmRSS");
    }
    const double elapsed = (bench::nowMs() - from) / 1000.0;
    const double cpuConnected = bench::cpuSeconds(connected.pid) - cpuConnected0;
    const auto threads1 = bench::threadCpuSeconds(connected.pid);
    auto runs1 = bench::threadRuns(connected.pid);
    const double displayRuns = mainRuns(floorDisplay) - displayRuns0;
    const double idleRuns = mainRuns(idle) - idleRuns0;
    const double cpuIdle = idle.pid > 0 ? bench::cpuSeconds(idle.pid) - cpuIdle0 : 0;
    const double cpuFloorTick = floorTick.pid > 0 ? bench::cpuSeconds(floorTick.pid) - cpuFloorTick0 : 0;
    const double cpuFloorCaret = floorCaret.pid > 0 ? bench::cpuSeconds(floorCaret.pid) - cpuFloorCaret0 : 0;
    const double cpuFloorDisplay = floorDisplay.pid > 0 ? bench::cpuSeconds(floorDisplay.pid) - cpuFloorDisplay0 : 0;
    const double floorCpu = floorLoop ? floorLoop->cpuSeconds() - floorCpu0 : 0;
    const long floorPasses = floorLoop ? floorLoop->passes() - floorPasses0 : 0;
    const long rssEnd = bench::statusKb(connected.pid, "VmRSS");
    const long hwm = bench::statusKb(connected.pid, "VmHWM");
    const long hwmIdle = idle.pid > 0 ? bench::statusKb(idle.pid, "VmHWM") : -1;
    const int polls = countPrefix(sim.lines(), pollPrefix) - polls0;
    floorLoop.reset();
    bench::endProgram(connected);
    endIdleOnes();

    const auto share = [&](double cpu) { return cpu / elapsed * 100.0; };
    const auto threadShare = [&](const std::string& name) {
        const auto a = threads0.find(name);
        const auto b = threads1.find(name);
        if (b == threads1.end()) return 0.0;
        return share(b->second - (a == threads0.end() ? 0.0 : a->second));
    };
    Figures& f = m.f;
    f.connected = share(cpuConnected);
    f.idle = share(cpuIdle);
    f.idleFloorTick = share(cpuFloorTick);
    f.idleFloorCaret = share(cpuFloorCaret);
    f.displayFloor = share(cpuFloorDisplay);
    f.added = f.connected - f.idle;
    f.window = threadShare("main");
    f.link = threadShare("psu link");
    f.udp = threadShare("udp listener");
    f.session = threadShare("session");
    f.control = threadShare("psu control");
    f.rest = f.connected - f.window - f.link - f.udp - f.session - f.control;
    const auto wakes = [&](const std::string& name) {
        const auto a = runs0.find(name);
        return (runs1[name] - (a == runs0.end() ? 0.0 : a->second)) / elapsed;
    };
    f.windowWakes = wakes("main");
    f.linkWakes = wakes("psu link");
    f.sessionWakes = wakes("session");
    f.displayFloorWakes = displayRuns / elapsed;
    f.idleWakes = idleRuns / elapsed;
    f.floor = share(floorCpu);
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    f.windowRatio = ratio(f.window, f.displayFloor);
    f.addedRatio = ratio(f.added, f.floor);
    f.idleRatio = ratio(f.idle, f.idleFloorCaret);
    f.pollsPerSecond = polls / elapsed;
    f.floorPassesPerSecond = static_cast<double>(floorPasses) / elapsed;
    f.rssMb = hwm / 1024.0;
    f.idleRssMb = hwmIdle / 1024.0;
    f.load = loadAverage();
    m.rssMinute1Mb = rssMinute1 / 1024.0;
    m.rssEndMb = rssEnd / 1024.0;
    m.ok = true;
    return m;
}

void printRun(const char* model, const Figures& f) {
    std::printf(
        "%-12s load %.2f | added %.2f %% (connected %.2f, not connected %.3f) | window %.2f (a window that "
        "only shows readings %.2f), link %.2f, udp %.3f, session %.2f, control %.3f, rest %.2f | wake-ups/s "
        "window %.1f (the window that shows readings %.1f), link %.0f, session %.1f, not connected %.1f | "
        "floor %.2f %% (%.0f passes/s) | %.0f polls/s | peak RSS %.1f MB (not connected %.1f MB) | bare "
        "ticking window %.3f %%, with a caret %.3f %% | ratios: window %.2f, added %.2f, not connected %.2f\n",
        model, f.load, f.added, f.connected, f.idle, f.window, f.displayFloor, f.link, f.udp, f.session, f.control,
        f.rest, f.windowWakes, f.displayFloorWakes, f.linkWakes, f.sessionWakes, f.idleWakes, f.floor,
        f.floorPassesPerSecond, f.pollsPerSecond, f.rssMb, f.idleRssMb, f.idleFloorTick, f.idleFloorCaret,
        f.windowRatio, f.addedRatio, f.idleRatio);
}

// "min/median/max" of one figure over the runs.
std::string spread(const std::vector<Figures>& runs, double Figures::*field, const char* format = "%.2f") {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*field);
    char buf[96];
    std::string out;
    for (double p : {0.0, 50.0, 100.0}) {
        std::snprintf(buf, sizeof buf, format, bench::percentile(v, p));
        out += (out.empty() ? "" : "/") + std::string(buf);
    }
    return out;
}

void printSummary(const char* model, const std::vector<Figures>& runs) {
    const auto all = [&](double Figures::*field, const char* format = "%.2f") { return spread(runs, field, format); };
    std::printf(
        "%s, min/median/max of %zu runs: added %s %% of one core; window %s (a window that only shows "
        "readings %s), link %s, udp %s, session %s, control %s, rest %s; wake-ups/s window %s (the window "
        "that shows readings %s), session %s; floor %s %%; not connected %s %% (bare ticking window %s, with "
        "a caret %s); polls/s %s; load %s; peak RSS %s MB; ratios of each run: window %s, added %s, not "
        "connected %s\n",
        model, runs.size(), all(&Figures::added).c_str(), all(&Figures::window).c_str(),
        all(&Figures::displayFloor).c_str(), all(&Figures::link).c_str(), all(&Figures::udp, "%.3f").c_str(),
        all(&Figures::session).c_str(), all(&Figures::control, "%.3f").c_str(), all(&Figures::rest).c_str(),
        all(&Figures::windowWakes, "%.1f").c_str(), all(&Figures::displayFloorWakes, "%.1f").c_str(),
        all(&Figures::sessionWakes, "%.1f").c_str(), all(&Figures::floor).c_str(), all(&Figures::idle, "%.3f").c_str(),
        all(&Figures::idleFloorTick, "%.3f").c_str(), all(&Figures::idleFloorCaret, "%.3f").c_str(),
        all(&Figures::pollsPerSecond, "%.0f").c_str(), all(&Figures::load).c_str(),
        all(&Figures::rssMb, "%.1f").c_str(), all(&Figures::windowRatio).c_str(), all(&Figures::addedRatio).c_str(),
        all(&Figures::idleRatio).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool longRun = false;
    double seconds = -1;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--long") == 0)
            longRun = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            seconds = std::atof(argv[i]);
    }
    if (seconds <= 0) seconds = longRun ? 600 : 60;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::printMachine();

    if (longRun) {
        const Measured m = measure(realSupply, seconds, true);
        if (!m.ok) return 1;
        printRun("real supply", m.f);
        std::printf("rss after %.0f s %.1f MB, at the end %.1f MB\n", std::min(60.0, seconds / 10), m.rssMinute1Mb,
                    m.rssEndMb);
        std::printf("rss growth %.2f MB\n", m.rssEndMb - m.rssMinute1Mb);
        return 0;
    }

    std::vector<Figures> worst, real;
    for (int r = 0; r < runs; ++r) {
        const Measured w = measure({}, seconds, false);
        if (!w.ok) return 1;
        printRun("worst case", w.f);
        worst.push_back(w.f);
        const Measured m = measure(realSupply, seconds, false);
        if (!m.ok) return 1;
        printRun("real supply", m.f);
        real.push_back(m.f);
    }
    printSummary("worst case", worst);
    printSummary("real supply", real);
    std::vector<double> added, floor, window;
    for (const auto& f : real) {
        added.push_back(f.added);
        floor.push_back(f.floor);
        window.push_back(f.window);
    }
    std::printf("added %.2f %% of one core, floor %.2f %%, window %.2f %%\n", bench::percentile(added, 50),
                bench::percentile(floor, 50), bench::percentile(window, 50));
    return 0;
}
