// Poll passes per second of the client thread against the simulated supply,
// beside the ceiling that the supply's round trip allows: a pass is 1 ms of
// waiting plus one request/answer. Two ceilings, both from the same run:
// 1000 / (1 + round trip), which takes the wait at its word ("ratio"), and
// 1000 / (measured wait + round trip), with the wait timed as the client thread
// waits (same sleep call, no timer slack, raised priority) ("fair ratio").
// The round trip comes from a bare loop on the same kind of connection. Beside
// them, the rate of a bare C loop of the same passes ("against the C pass loop").
// Prints the figures; the last line is "fair ratio R".

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "bench_support.h"
#include "link/supply_client_thread.h"
#include "link/line_socket.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"
#include "support/test_link_reports.h"

using namespace std::chrono;

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    psutest::SimProcess sim;

    // Bare request/answer loop.
    double rttMs = 0;
    {
        psu::LineSocket sock;
        if (sock.connect("127.0.0.1", sim.portText(), 2s)) {
            std::fprintf(stderr, "cannot connect to psusim\n");
            return 1;
        }
        const std::string line = psu::pollLine(false, 0, 0) + "\r\n";
        std::string answer;
        long n = 0;
        const auto start = steady_clock::now();
        const auto end = start + duration<double>(seconds);
        while (steady_clock::now() < end) {
            sock.send(line, 2s);
            sock.recvLine(answer, 2s);
            ++n;
        }
        rttMs = duration<double, std::milli>(steady_clock::now() - start).count() / n;
        std::printf("bare loop: %ld round trips, %.4f ms each\n", n, rttMs);
    }
    const double ceiling = 1000.0 / (1.0 + rttMs);
    std::printf("ceiling: %.1f passes/s\n", ceiling);

    // How long the pass's 1 ms wait really lasts here, waited as the client thread waits.
    double waitMs = 0;
    std::thread([&] {
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -10);
        (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        long n = 0;
        const auto start = steady_clock::now();
        const auto end = start + duration<double>(std::min(seconds, 3.0));
        while (steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(1));
            ++n;
        }
        waitMs = duration<double, std::milli>(steady_clock::now() - start).count() / n;
    }).join();
    const double fairCeiling = 1000.0 / (waitMs + rttMs);
    std::printf("the 1 ms wait lasts %.4f ms; fair ceiling: %.1f passes/s\n", waitMs, fairCeiling);

    // A bare C loop of the same passes (wait, line out, answer in): the rate
    // that the wait, the supply's wake-up and the round trip together allow.
    double loopRate = 0;
    {
        bench::PassLoop loop(sim.port());
        std::this_thread::sleep_for(200ms);
        const long before = loop.passes();
        const auto start = steady_clock::now();
        std::this_thread::sleep_for(duration<double>(seconds));
        loopRate = (loop.passes() - before) / duration<double>(steady_clock::now() - start).count();
        std::printf("C pass loop: %.1f passes/s\n", loopRate);
    }

    // The client thread, polling.
    auto dev = std::make_shared<psu::DeviceValues>();
    auto link = std::make_shared<psu::LinkState>();
    auto reports = std::make_shared<psutest::TestReports>(*link);
    psu::startClientThread({dev, link, reports}, "127.0.0.1", sim.portText());
    if (!reports->waitForStatus("127.0.0.1")) {
        std::fprintf(stderr, "client thread did not reach its loop\n");
        return 1;
    }
    std::this_thread::sleep_for(200ms);  // settle
    const uint64_t before = link->threadSide.pollPasses;
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(duration<double>(seconds));
    const uint64_t passes = link->threadSide.pollPasses - before;
    const double elapsed = duration<double>(steady_clock::now() - start).count();
    psu::stopClientThread(*link);
    link->waitForThreads(5s, {});

    const double rate = passes / elapsed;
    std::printf("client thread: %llu poll passes in %.2f s, %.1f passes/s\n", static_cast<unsigned long long>(passes),
                elapsed, rate);
    std::printf("ratio %.3f\n", rate / ceiling);
    std::printf("against the C pass loop %.3f\n", rate / loopRate);
    std::printf("fair ratio %.3f\n", rate / fairCeiling);
    return 0;
}
