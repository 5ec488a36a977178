/*
 * Runs the psusim simulator as a child process for tests and reads back the record file it writes.
 * A SimProcess makes a temporary folder, starts the simulator on a port the system picks and
 * learns that port from its first output line. The record is parsed afresh from disk on each
 * query, so the waits simply poll it until a predicate holds or time runs out. Destruction ends
 * the child first and then removes the folder.
 */
#include "support/sim_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace psutest {

namespace {

std::string makeTempDir() {
    // mkdtemp overwrites the X characters in place, hence a writable array and not a string
    // literal.
    char templ[] = "/tmp/psusim-test-XXXXXX";
    if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    return templ;
}

}  // namespace

int spawnSim(const std::vector<std::string>& args, int stdoutFd, int stderrFd) {
    // These pointers borrow from path and copy, so neither may change or go out of scope before
    // execv. The copy exists because execv wants writable char pointers and args is const.
    std::vector<char*> argv;
    std::string path = PSUSIM_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start psusim");
    if (pid == 0) {
        // The sim must not outlive a test that dies (a sanitizer abort, say): it would
        // hold the test's output open and keep ctest waiting.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If it died between fork and
        // prctl, the parent id has already changed and the child leaves by itself.
        if (::getppid() != parent) ::_exit(127);
        if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
        if (stderrFd >= 0) ::dup2(stderrFd, 2);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

SimProcess::SimProcess(std::vector<std::string> extraArgs) {
    dir_ = makeTempDir();
    recordPath_ = dir_ + "/record.txt";
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--record", recordPath_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawnSim(args, fds[1]);
    ::close(fds[1]);
    // The first line on its standard output names the port it listens on.
    std::string line;
    // Reading stops at the line end, or at end of stream if the child exits early. The latter
    // needs the parent's own write end closed first, otherwise read would block forever.
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    auto colon = line.rfind(':');
    if (line.find("listening") == std::string::npos || colon == std::string::npos)
        throw std::runtime_error("psusim did not start: " + line);
    port_ = std::atoi(line.c_str() + colon + 1);
}

SimProcess::~SimProcess() {
    stop();
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
}

// Sends SIGTERM about once a second (100 checks, 10 ms apart) and falls back to SIGKILL after some
// 30 s. Returns the raw wait status, with the child reaped.
int terminateChild(int pid) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(30);
    int status = 0;
    for (;;) {
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return status;
            std::this_thread::sleep_for(milliseconds(10));
        }
        if (steady_clock::now() >= deadline) break;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
}

void SimProcess::stop() {
    if (pid_ > 0) {
        terminateChild(pid_);
        // Makes a second stop, such as the destructor's, do nothing; the old id may by then belong
        // to another process.
        pid_ = -1;
    }
}

std::vector<RecordLine> SimProcess::record() const {
    std::vector<RecordLine> out;
    std::ifstream in(recordPath_, std::ios::binary);
    std::string raw;
    while (std::getline(in, raw)) {
        // A last line without its line end is still being written: it comes whole next time.
        if (in.eof()) break;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // "<ms> <line>": the time stamp, one blank, the line as received.
        std::size_t i = 0;
        while (i < raw.size() && raw[i] == ' ') ++i;
        // Searching from i keeps leading padding from counting as the separator: "  12.5 abc"
        // gives ms 12.5 and text "abc".
        auto blank = raw.find(' ', i);
        if (blank == std::string::npos) continue;
        RecordLine r;
        r.ms = std::atof(raw.substr(i, blank - i).c_str());
        r.text = raw.substr(blank + 1);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string> SimProcess::lines() const {
    std::vector<std::string> out;
    for (auto& r : record()) out.push_back(r.text);
    return out;
}

bool SimProcess::waitForRecord(const std::function<bool(const std::vector<RecordLine>&)>& pred,
                               std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return pred(record()); }, timeout);
}

bool SimProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitForRecord(
        [&](const std::vector<RecordLine>& rec) {
            for (auto& r : rec)
                if (r.text == text) return true;
            return false;
        },
        timeout);
}

// Waits without a deadline, so the arguments must make the simulator exit by itself. Gives -1 if a
// signal ended it, and 127 if it could not be executed.
int runSimOnce(const std::vector<std::string>& args) {
    pid_t pid = spawnSim(args);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so even a zero timeout checks once.
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int closedPort() {
    // Bind an ephemeral port, note it, close it: nothing listens there afterwards.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then tells which one it took.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

}  // namespace psutest
