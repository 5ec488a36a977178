// The control endpoint against the link's own pace, in this process: the client
// thread polling psusim, the endpoint serving over its Unix socket.
//   1. the poll rate without clients, and the link's pass time from it;
//   2. the poll rate while two clients ask queries as fast as they are answered
//      (each keeps four lines under way), and how many of theirs were answered;
//   3. the round trip of "meas:volt?" for one client asking one at a time.
// Usage: bench_control [seconds per phase] [--delay MS] (psusim's answer delay).
// Last line: "control p50 A ms, p99 B ms, pass C ms".

#include <stdlib.h>

#include <QDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/supply_client_thread.h"
#include "session/control_endpoint.h"
#include "support/control_client.h"
#include "support/sim_process.h"
#include "support/test_link_reports.h"

using namespace std::chrono;

namespace {

// Supply lines only; the program's own commands are not measured here.
class LinkOnlyTarget : public psu::ControlTarget {
public:
    explicit LinkOnlyTarget(psu::LinkState& link) : link_(link) {}
    bool queueSupplyLine(std::shared_ptr<psu::ClientLine> line) override { return link_.queueClientLine(line); }
    bool supplyReady() const override { return link_.supplyReady(); }
    void readState(std::function<void(psu::ControlState)> done) override { done({}); }
    void startStop(bool, Done done) override { done(psu::CommandOutcome::success()); }
    void restart(Done done) override { done(psu::CommandOutcome::success()); }
    void loadSequence(const std::string&, Done done) override { done(psu::CommandOutcome::success()); }
    void enterSetpoint(bool, double, Done done) override { done(psu::CommandOutcome::success()); }
    void switchOutput(bool, Done done) override { done(psu::CommandOutcome::success()); }
    void writeLogRow(Done done) override { done(psu::CommandOutcome::success()); }
    void note(const std::string&) override {}

private:
    psu::LinkState& link_;
};

double pollRate(psu::LinkState& link, double seconds) {
    const uint64_t before = link.threadSide.pollPasses;
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(duration<double>(seconds));
    const double elapsed = duration<double>(steady_clock::now() - start).count();
    return static_cast<double>(link.threadSide.pollPasses - before) / elapsed;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    std::vector<std::string> simArgs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
            simArgs = {"--delay", argv[++i]};
        } else {
            seconds = std::atof(argv[i]);
        }
    }
    psutest::SimProcess sim(simArgs);
    char folder[] = "/tmp/bench-control-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string socket = std::string(folder) + "/control.sock";

    auto dev = std::make_shared<psu::DeviceValues>();
    auto link = std::make_shared<psu::LinkState>();
    auto reports = std::make_shared<psutest::TestReports>(*link);
    psu::startClientThread({dev, link, reports}, "127.0.0.1", sim.portText());
    if (!psutest::waitUntil([&] { return link->supplyReady(); }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "the link did not reach its loop\n");
        return 1;
    }
    LinkOnlyTarget target(*link);
    psu::ControlEndpoint endpoint(target);
    psu::ControlSettings settings;
    settings.enabled = true;
    settings.socketPath = QString::fromStdString(socket);
    endpoint.start(settings);
    if (!endpoint.running()) {
        std::fprintf(stderr, "the endpoint did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(300ms);  // settle

    const double rateAlone = pollRate(*link, seconds);
    const double passMs = 1000.0 / rateAlone;
    std::printf("polls without clients: %.1f/s (a pass %.3f ms)\n", rateAlone, passMs);

    std::atomic<bool> busy{true};
    std::atomic<long> answered{0};
    std::vector<std::thread> clients;
    for (int k = 0; k < 2; ++k) {
        clients.emplace_back([&] {
            psutest::ControlClient c;
            if (!c.connectUnix(socket)) return;
            // Four under way at any time, as many as the endpoint takes from a client at once.
            for (int i = 0; i < 4; ++i) c.sendLine("meas:volt?");
            while (busy) {
                if (!c.readLine(std::chrono::seconds(20))) return;
                ++answered;
                c.sendLine("meas:volt?");
            }
        });
    }
    std::this_thread::sleep_for(300ms);
    const long answeredBefore = answered;
    const double rateBusy = pollRate(*link, seconds);
    const double clientRate = static_cast<double>(answered - answeredBefore) / seconds;
    busy = false;
    for (auto& t : clients) t.join();
    std::printf("polls with two busy clients: %.1f/s (%.1f %% of the rate without), their answers %.1f/s\n", rateBusy,
                100.0 * rateBusy / rateAlone, clientRate);

    psutest::ControlClient one;
    if (!one.connectUnix(socket)) return 1;
    std::vector<double> ms;
    const auto end = steady_clock::now() + duration<double>(seconds);
    while (steady_clock::now() < end) {
        const auto t0 = steady_clock::now();
        if (!one.ask("meas:volt?")) {
            std::fprintf(stderr, "no answer\n");
            return 1;
        }
        ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    }
    one.close();
    endpoint.stop();
    psu::stopClientThread(*link);
    link->waitForThreads(5s, {});
    QDir(QString::fromLatin1(folder)).removeRecursively();

    const double p50 = percentile(ms, 0.50);
    const double p99 = percentile(ms, 0.99);
    std::printf("round trips: %zu, max %.3f ms; goal p99 <= 2 passes + 1 ms = %.3f ms\n", ms.size(),
                *std::max_element(ms.begin(), ms.end()), 2 * passMs + 1.0);
    std::printf("control p50 %.3f ms, p99 %.3f ms, pass %.3f ms\n", p50, p99, passMs);
    return 0;
}
