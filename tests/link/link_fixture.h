#pragma once
// A device link wired to the test stand-in for the windows.

#include <dirent.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "link/supply_client_thread.h"
#include "link/link_state.h"
#include "support/sim_process.h"
#include "support/test_link_reports.h"

namespace psutest {

struct LinkFixture {
    std::shared_ptr<psu::DeviceValues> dev = std::make_shared<psu::DeviceValues>();
    std::shared_ptr<psu::LinkState> link = std::make_shared<psu::LinkState>();
    std::shared_ptr<TestReports> reports = std::make_shared<TestReports>(*link);
    psu::LinkContext ctx{dev, link, reports};
    bool disconnectOnRequest = true;             // act on a wanted disconnect as the window does
    std::atomic<bool> protReadOnRequest{false};  // queue the protection read when a poll asks, as the window does

    LinkFixture() {
        reports->onPost = [this](Report kind) {
            if (kind == Report::protectionTripped && protReadOnRequest) link->queueCommand(psu::mailbox::protRead);
            if (kind != Report::disconnectWanted || !disconnectOnRequest) return;
            std::lock_guard<std::mutex> lock(m);
            psu::stopClientThread(*link);
        };
    }
    ~LinkFixture() {
        disconnect();
        link->waitForThreads(std::chrono::seconds(10), {});
    }

    void connect(const std::string& port_, const std::string& host = "127.0.0.1") {
        std::lock_guard<std::mutex> lock(m);
        psu::startClientThread(ctx, host, port_);
    }
    // A connection that resumes a run on the supply that answered expectedIdentity.
    void resume(const std::string& port_, const std::string& expectedIdentity) {
        std::lock_guard<std::mutex> lock(m);
        psu::startClientThread(ctx, "127.0.0.1", port_, psu::HandshakeKind::resuming(expectedIdentity));
    }
    void disconnect() {
        std::lock_guard<std::mutex> lock(m);
        psu::stopClientThread(*link);
    }
    bool waitEnded(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return link->waitForThreads(timeout, {});
    }
    // Queue a command and wait until a pass has taken it (and every command before it).
    bool queueTaken(int32_t code, const std::string& text = {}) {
        if (text.empty())
            link->queueCommand(code);
        else
            link->queueCommand(code, text);
        return waitUntil([&] { return link->readMailbox().queue.empty(); });
    }

    std::mutex m;
};

// The process id of the simulated supply that records to recordPath: a test that
// freezes it (SIGSTOP) finds it by its own command line, not by name.
inline int pidRecordingTo(const std::string& recordPath) {
    int found = -1;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* e = ::readdir(proc)) {
        const std::string name = e->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in("/proc/" + name + "/cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(std::string(1, '\0') + recordPath + std::string(1, '\0')) != std::string::npos &&
            cmdline.find("psusim") != std::string::npos) {
            found = std::stoi(name);
            break;
        }
    }
    ::closedir(proc);
    return found;
}

inline bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
inline bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace psutest
