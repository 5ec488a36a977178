#pragma once
// Helpers for tests that run the real psusim: the child process with its output
// on pipes, and a line client over loopback. Every wait has a deadline.

#include <asio.hpp>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simtest {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

class SimChild {
public:
    explicit SimChild(const std::vector<std::string>& args);
    ~SimChild();
    SimChild(const SimChild&) = delete;
    SimChild& operator=(const SimChild&) = delete;

    // The next line of standard output without its '\n'; nothing at the end of
    // the output or when the deadline passes first.
    std::optional<std::string> stdoutLine(Ms timeout = 10s);
    // The port from the "psusim listening on 127.0.0.1:PORT" line; 0 when the
    // first line is not that.
    int listeningPort(Ms timeout = 10s);
    // Exit code once the process has ended; nothing when it still runs at the deadline.
    std::optional<int> waitExit(Ms timeout = 10s);
    void terminate();

private:
    void pumpStdout(Ms timeout);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string outBuf_;
    bool outEof_ = false;
    std::optional<int> exitCode_;
};

struct RunResult {
    int exitCode = -1;  // -1: killed by a signal or still running at the deadline
    std::string out;
    std::string err;
};

// Runs psusim to its end and collects both outputs.
RunResult runSim(const std::vector<std::string>& args, Ms timeout = 20s);

class LineClient {
public:
    explicit LineClient(int port);
    bool connected() const { return socket_.is_open(); }
    void send(std::string_view bytes);
    // All bytes up to and including the first `end`; nothing by the deadline.
    std::optional<std::string> readUntil(std::string_view end, Ms timeout = 10s);
    // Reads until the peer closes or the connection fails: the bytes that came
    // and the error that ended it (eof for an orderly close). Times out with
    // asio::error::timed_out.
    asio::error_code readToEnd(std::string& bytes, Ms timeout = 10s);
    void shutdownSend();

private:
    asio::error_code readSome(Ms timeout);

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string received_;
};

// Reads a record file: (milliseconds, line) per entry; false for an entry that
// does not have the documented shape.
struct RecordEntry {
    double ms = 0;
    std::string line;
};
bool readRecord(const std::string& path, std::vector<RecordEntry>& entries);
bool parseRecordLine(const std::string& text, RecordEntry& entry);

// A file name in /tmp that is removed when the test is done with it.
struct TempFile {
    explicit TempFile(const std::string& name);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;
};

}  // namespace simtest
