#pragma once
// What the benches share: reading the supply's traffic record as it grows,
// the CPU time and memory of a child process, starting the real program as a
// child, and a sequence file for it to run.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct RecordEntry {
    double ms = 0;
    std::string text;
};

// Reads the record file from where it stopped last time: every complete line
// that was added since.
class RecordTail {
public:
    explicit RecordTail(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    ~RecordTail() {
        if (fd_ >= 0) ::close(fd_);
    }
    RecordTail(const RecordTail&) = delete;
    RecordTail& operator=(const RecordTail&) = delete;

    std::vector<RecordEntry> next() {
        std::vector<RecordEntry> out;
        if (fd_ < 0) return out;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) partial_.append(buf, static_cast<size_t>(n));
        size_t start = 0, end;
        while ((end = partial_.find('\n', start)) != std::string::npos) {
            const std::string line = partial_.substr(start, end - start);
            start = end + 1;
            char* rest = nullptr;
            RecordEntry e;
            e.ms = std::strtod(line.c_str(), &rest);
            if (rest && *rest == ' ') e.text = std::string(rest + 1);
            out.push_back(std::move(e));
        }
        partial_.erase(0, start);
        return out;
    }

private:
    int fd_;
    std::string partial_;
};

// utime + stime in seconds from a /proc stat file (of a process or a thread), -1 when gone.
inline double statCpuSeconds(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string all;
    if (!std::getline(in, all)) return -1;
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// utime + stime of a process in seconds (from /proc/<pid>/stat), -1 when gone.
inline double cpuSeconds(int pid) { return statCpuSeconds("/proc/" + std::to_string(pid) + "/stat"); }

// Calls fn(task folder, name) for each thread of a process; the first thread
// (the window thread) is named "main", the others by /proc/<pid>/task/*/comm.
template <typename Fn>
void forEachThread(int pid, Fn fn) {
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = base + "/" + e->d_name;
        std::ifstream commIn(task + "/comm");
        std::string comm;
        std::getline(commIn, comm);
        fn(task, std::atoi(e->d_name) == pid ? std::string("main") : comm);
    }
    ::closedir(dir);
}

// CPU seconds of each thread of a process by its name (as forEachThread names them).
inline std::map<std::string, double> threadCpuSeconds(int pid) {
    std::map<std::string, double> out;
    forEachThread(pid, [&](const std::string& task, const std::string& name) {
        const double seconds = statCpuSeconds(task + "/stat");
        if (seconds >= 0) out[name] += seconds;
    });
    return out;
}

// How often each thread of a process was put on a CPU (the third field of
// /proc/<pid>/task/*/schedstat), by name: a thread that sleeps between its
// wake-ups runs once per wake-up.
inline std::map<std::string, double> threadRuns(int pid) {
    std::map<std::string, double> out;
    forEachThread(pid, [&](const std::string& task, const std::string& name) {
        std::ifstream schedIn(task + "/schedstat");
        unsigned long long onCpuNs = 0, waitNs = 0, runs = 0;
        if (schedIn >> onCpuNs >> waitNs >> runs) out[name] += static_cast<double>(runs);
    });
    return out;
}

// The floor of a poll pass: a bare C loop of the same shape as the client
// thread's pass (a 1 ms wait with no timer slack, one poll line out, one answer
// line in) on its own thread against a simulated supply. Its CPU time comes from
// the thread's own clock.
class PassLoop {
public:
    explicit PassLoop(int port) : thread_([this, port] { run(port); }) {
        while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PassLoop() {
        stop_ = true;
        thread_.join();
    }
    PassLoop(const PassLoop&) = delete;
    PassLoop& operator=(const PassLoop&) = delete;

    bool connected() const { return fd_ >= 0; }
    long passes() const { return passes_; }
    double cpuSeconds() const {
        timespec ts{};
        if (::clock_gettime(clock_, &ts) != 0) return -1;
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

private:
    void run(int port) {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        ::pthread_getcpuclockid(::pthread_self(), &clock_);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
        }
        fd_ = fd;
        ready_ = true;
        if (fd < 0) return;
        static const char line[] = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;UOUT 0\r\n";
        char buf[512];
        while (!stop_) {
            const timespec wait{0, 1000000};
            ::nanosleep(&wait, nullptr);
            if (::send(fd, line, sizeof line - 1, MSG_NOSIGNAL) <= 0) break;
            // One answer line; it nearly always comes in one piece.
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) return;
                if (std::memchr(buf, '\n', static_cast<size_t>(n))) break;
            }
            ++passes_;
        }
        ::close(fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::atomic<long> passes_{0};
    std::atomic<int> fd_{-1};
    clockid_t clock_{};
    std::thread thread_;
};

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline long statusKb(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

struct Child {
    int pid = -1;
    int stderrFd = -1;  // read end, when captured
};

// Starts `path` with `args`, HOME set to `home` (and the XDG folders cleared so
// that everything lands under it), offscreen, with `env` added ("NAME=value").
inline Child startProgram(const std::string& path, const std::vector<std::string>& args, const std::string& home,
                          const std::vector<std::string>& env, bool captureStderr) {
    int fds[2] = {-1, -1};
    if (captureStderr && ::pipe(fds) != 0) return {};
    const int pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        if (captureStderr) {
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::close(fds[1]);
        }
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    Child c;
    c.pid = pid;
    if (captureStderr) {
        ::close(fds[1]);
        c.stderrFd = fds[0];
    }
    return c;
}

// Ends a child as a log-off does (SIGTERM) and waits for it; its exit status.
inline int endProgram(Child& c, int timeoutMs = 20000) {
    if (c.pid <= 0) return -1;
    ::kill(c.pid, SIGTERM);
    int status = 0;
    const double until = nowMs() + timeoutMs;
    while (::waitpid(c.pid, &status, WNOHANG) == 0) {
        if (nowMs() > until) {
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    if (c.stderrFd >= 0) ::close(c.stderrFd);
    c.pid = -1;
    return status;
}

// A temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/zarnbench-XXXXXX";
        path_ = ::mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A sequence file with every channel active and changing every few seconds,
// and a curve of short steps, so a run keeps sending.
inline std::string sequenceText() {
    std::string s = "[Timing]\r\n";
    for (int i = 1; i <= 6; ++i) {
        s += "On" + std::to_string(i) + "=" + std::to_string(2 + i) + "\r\n";
        s += "Off" + std::to_string(i) + "=" + std::to_string(1 + i) + "\r\n";
        s += "Blink" + std::to_string(i) + "=" + std::string(i % 2 ? "1" : "-1") + "\r\n";
        s += "Runtime" + std::to_string(i) + "=86400\r\n";
        s += "Active" + std::to_string(i) + "=1\r\n";
    }
    s += "\r\n[Curve]\r\n";
    for (int i = 1; i <= 6; ++i) {
        s += "Duration" + std::to_string(i) + "=5\r\n";
        s += "Volt" + std::to_string(i) + "=" + std::to_string(1000 * i) + "\r\n";
        s += "Ampe" + std::to_string(i) + "=" + std::to_string(500 * i) + "\r\n";
    }
    return s;
}

inline bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

inline std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "?";
}

inline void printMachine() {
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("machine: %ld cores, %s, load %.2f %.2f %.2f\n", sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(),
                load[0], load[1], load[2]);
}

}  // namespace bench
