// The real program as a child, connected to the simulated supply, polling and
// running a sequence (/a /p /c /s /r), beside the same program not connected,
// both for the same time: CPU seconds per minute of each (utime + stime from
// /proc), their difference as a share of one core, and the connected one's peak
// RSS. With --long, the connected one runs ten minutes (or the given time) and
// the RSS growth from its first minute to its end is printed.
// Usage: bench_gui_cost [seconds] [--long]   (default 60 s). The last line is
// "difference X % of one core" (or "rss growth X MB" with --long).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "support/sim_process.h"

namespace {

int countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    bool longRun = false;
    double seconds = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--long") == 0)
            longRun = true;
        else
            seconds = std::atof(argv[i]);
    }
    if (seconds <= 0) seconds = longRun ? 600 : 60;
    bench::printMachine();

    psutest::SimProcess sim;
    bench::TempDir homeConnected, homeIdle;
    const std::string seq = homeConnected.path() + "/seq.time";
    bench::writeFile(seq, bench::sequenceText());

    bench::Child connected = bench::startProgram(
        ZARNPSU_PATH, {"/a", "127.0.0.1", "/p", sim.portText(), "/c", "/s", seq, "/r"}, homeConnected.path(), {}, false);
    bench::Child idle;
    if (!longRun) idle = bench::startProgram(ZARNPSU_PATH, {}, homeIdle.path(), {}, false);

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
        if (idle.pid > 0) bench::endProgram(idle);
        return 1;
    }
    ::usleep(1000 * 1000);  // the last of the start-up
    const double from = bench::nowMs();
    const double cpuConnected0 = bench::cpuSeconds(connected.pid);
    const double cpuIdle0 = idle.pid > 0 ? bench::cpuSeconds(idle.pid) : 0;
    const auto polls0 = countPrefix(sim.lines(), pollPrefix);
    long rssMinute1 = -1;
    while (bench::nowMs() - from < seconds * 1000) {
        ::usleep(200 * 1000);
        if (rssMinute1 < 0 && bench::nowMs() - from >= std::min(60.0, seconds / 10) * 1000)
            rssMinute1 = bench::statusKb(connected.pid, "VmRSS");
    }
    const double elapsed = (bench::nowMs() - from) / 1000.0;
    const double cpuConnected = bench::cpuSeconds(connected.pid) - cpuConnected0;
    const double cpuIdle = idle.pid > 0 ? bench::cpuSeconds(idle.pid) - cpuIdle0 : 0;
    const long rssEnd = bench::statusKb(connected.pid, "VmRSS");
    const long hwm = bench::statusKb(connected.pid, "VmHWM");
    const long hwmIdle = idle.pid > 0 ? bench::statusKb(idle.pid, "VmHWM") : -1;
    const auto lines = sim.lines();
    const int polls = countPrefix(lines, pollPrefix) - polls0;
    const int setpoints = countPrefix(lines, "sour:volt ");
    bench::endProgram(connected);
    if (idle.pid > 0) bench::endProgram(idle);

    std::printf("measured over %.1f s; %d polls (%.0f per second), %d set-point lines in all\n", elapsed, polls,
                polls / elapsed, setpoints);
    std::printf("peak RSS connected %.1f MB", hwm / 1024.0);
    if (hwmIdle >= 0) std::printf(", not connected %.1f MB", hwmIdle / 1024.0);
    std::printf("\n");
    std::printf("cpu connected %.3f s per minute\n", cpuConnected / elapsed * 60);
    if (longRun) {
        std::printf("rss after %.0f s %.1f MB, at the end %.1f MB\n", std::min(60.0, seconds / 10), rssMinute1 / 1024.0,
                    rssEnd / 1024.0);
        std::printf("rss growth %.2f MB\n", (rssEnd - rssMinute1) / 1024.0);
        return 0;
    }
    std::printf("cpu not connected %.3f s per minute\n", cpuIdle / elapsed * 60);
    std::printf("peak RSS %.1f MB\n", hwm / 1024.0);
    std::printf("difference %.2f %% of one core\n", (cpuConnected - cpuIdle) / elapsed * 100);
    return 0;
}
