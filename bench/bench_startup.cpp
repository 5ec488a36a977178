// Process start to the front panel shown with the configuration loaded, as the
// program reports it with ZARNPSU_REPORT_READY=1 ("zarnpsu ready <ms>" on
// standard error, steady_clock ms). Several runs; a stored configuration is
// present in each. Usage: bench_startup [runs]   (default 9). Last line "median X ms".

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "bench_support.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    bench::printMachine();
    bench::TempDir home;
    const std::string config = home.path() + "/.config/Zarn Calvork Service/PSU 4400Q";
    std::system(("mkdir -p '" + config + "'").c_str());
    bench::writeFile(config + "/ZarnPSU.ini", bench::sequenceText());

    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const double started = bench::nowMs();
        bench::Child c = bench::startProgram(ZARNPSU_PATH, {}, home.path(),
                                             {"ZARNPSU_REPORT_READY=1", "ZARNPSU_EXIT_AFTER_MS=100"}, true);
        std::string err;
        char buf[4096];
        ssize_t n;
        double ready = -1;
        while (ready < 0 && (n = ::read(c.stderrFd, buf, sizeof buf)) > 0) {
            err.append(buf, static_cast<size_t>(n));
            const auto at = err.find("zarnpsu ready ");
            if (at != std::string::npos && err.find('\n', at) != std::string::npos)
                ready = std::atof(err.c_str() + at + 14);
        }
        int status = 0;
        ::waitpid(c.pid, &status, 0);
        ::close(c.stderrFd);
        if (ready < 0) {
            std::fprintf(stderr, "run %d: no ready line; stderr:\n%s\n", r + 1, err.c_str());
            return 1;
        }
        times.push_back(ready - started);
        std::printf("run %d: %.1f ms (exit %d)\n", r + 1, ready - started,
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    std::printf("min %.1f ms, max %.1f ms\n", bench::percentile(times, 0), bench::percentile(times, 100));
    std::printf("median %.1f ms\n", bench::percentile(times, 50));
    return 0;
}
