#pragma once
// Starts the simulated supply as a child process on a free loopback port and reads
// its traffic record. Tests wait for conditions with generous deadlines; they never
// sleep a fixed time to wait for a result.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace psutest {

struct RecordLine {
    double ms = 0;     // monotonic time stamp of the sim
    std::string text;  // the line as received, without its line end
};

class SimProcess {
public:
    // extraArgs are added to: --listen 127.0.0.1:0 --record <file>
    explicit SimProcess(std::vector<std::string> extraArgs = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    const std::string& recordPath() const { return recordPath_; }

    std::vector<RecordLine> record() const;
    std::vector<std::string> lines() const;
    // Waits until pred holds for the record; returns whether it did.
    bool waitForRecord(const std::function<bool(const std::vector<RecordLine>&)>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void stop();

private:
    int pid_ = -1;
    int port_ = 0;
    std::string dir_;
    std::string recordPath_;
};

// Starts psusim with arguments (its output on the given descriptors when >= 0);
// it ends with the calling process. Returns its pid.
int spawnSim(const std::vector<std::string>& args, int stdoutFd = -1, int stderrFd = -1);

// Runs psusim with arguments and returns its exit code (for the UDP sender mode).
int runSimOnce(const std::vector<std::string>& args);

// Waits for pred, polling; true when it held within the timeout.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A TCP port on 127.0.0.1 that nobody listens on.
int closedPort();

// The 600 ms blink phase a poll was built in, from the record: the client thread
// builds a poll after the sim took the one before it (it waits for that answer)
// and before the sim takes this one, so when both times lie in one phase, so does
// the build, however late either side ran. Nothing when a phase edge lies between.
inline std::optional<int64_t> pollPhase(double previousPollMs, double pollMs) {
    const auto phase = [](double ms) { return static_cast<int64_t>(ms) / 600; };  // the client's whole ms
    if (phase(previousPollMs) != phase(pollMs)) return std::nullopt;
    return phase(pollMs);
}

// Ends a child with SIGTERM and returns its wait status. The signal is sent
// again each second while the child lives: under ThreadSanitizer a signal can
// stay in the sanitizer's own queue while the child sleeps in epoll_wait, and a
// second one wakes it. After 30 s the child is killed.
int terminateChild(int pid);

}  // namespace psutest
