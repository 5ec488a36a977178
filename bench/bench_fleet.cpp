// A lab of many copies: N copies of the real program offscreen, each against
// its own psusim (answers 2 ms late, like a real supply), all publishing to one
// private broker, one subscriber counting the measurement messages. Prints per
// N: messages received / expected at 1 s intervals, total CPU of the copies,
// RSS per copy.
//   bench_fleet [seconds] [N ...]   (default 60 s; N = 1 5 10 20)
#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

#include "bench_support.h"
#include "support/sim_process.h"
#include "telemetry/broker_process.h"

namespace {

struct Copy {
    std::unique_ptr<psutest::SimProcess> sim;
    std::unique_ptr<bench::TempDir> home;
    bench::Child program;
};

void writeIni(const std::string& home, int brokerPort, int index) {
    const QString folder = QString::fromStdString(home) + QStringLiteral("/.config/Zarn Calvork Service/PSU 4400Q/");
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("ZarnPSU.ini"));
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QStringLiteral("[Telemetry]\r\nBroker=127.0.0.1:%1\r\nTopic=fleet/%2\r\nInterval=1000\r\n")
                .arg(brokerPort)
                .arg(index)
                .toUtf8());
}

size_t measures(const telemetrytest::Subscriber& sub) { return sub.messages().size(); }

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1, 5, 10, 20};

    std::printf("%4s %10s %10s %8s %14s %12s\n", "N", "received", "expected", "ratio", "CPU s/min/copy", "RSS MB/copy");
    for (const int n : sizes) {
        telemetrytest::BrokerProcess broker;
        telemetrytest::Subscriber sub(broker.port(), "fleet/+/measure");
        std::vector<Copy> copies(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            Copy& c = copies[static_cast<size_t>(i)];
            c.sim = std::make_unique<psutest::SimProcess>(std::vector<std::string>{"--delay", "2"});
            c.home = std::make_unique<bench::TempDir>();
            writeIni(c.home->path(), broker.port(), i);
            c.program = bench::startProgram(ZARNPSU_PATH, {"/a", "127.0.0.1", "/p", c.sim->portText(), "/c"},
                                            c.home->path(), {}, false);
        }
        // Warm-up: every copy has published at least twice.
        psutest::waitUntil(
            [&] {
                std::vector<int> seen(static_cast<size_t>(n));
                for (const auto& m : sub.messages()) {
                    const int i = std::atoi(m.topic.c_str() + 6);
                    if (i >= 0 && i < n) ++seen[static_cast<size_t>(i)];
                }
                return std::all_of(seen.begin(), seen.end(), [](int s) { return s >= 2; });
            },
            std::chrono::seconds(120));

        double cpu0 = 0;
        for (auto& c : copies) cpu0 += bench::cpuSeconds(c.program.pid);
        const size_t before = measures(sub);
        const double t0 = bench::nowMs();
        ::sleep(static_cast<unsigned>(seconds));  // the measuring window itself
        const double elapsed = (bench::nowMs() - t0) / 1000.0;
        const size_t received = measures(sub) - before;
        double cpu1 = 0;
        long rssKb = 0;
        for (auto& c : copies) {
            cpu1 += bench::cpuSeconds(c.program.pid);
            rssKb += bench::statusKb(c.program.pid, "VmRSS");
        }
        for (auto& c : copies) bench::endProgram(c.program);
        const double expected = elapsed * n;
        std::printf("%4d %10zu %10.0f %8.3f %14.2f %12.1f\n", n, received, expected, double(received) / expected,
                    (cpu1 - cpu0) / elapsed * 60.0 / n, double(rssKb) / 1024.0 / n);
        std::fflush(stdout);
    }
    return 0;
}
