/*
 * Gives the endpoint tests a ready set of parts: a socket folder, a simulated supply, a link to
 * it, a recording target and the endpoint on top. A client line passes from the endpoint to the
 * target, which hands supply lines on to the link and notes program commands for the test to read
 * back. A test starts the endpoint, and calls connectLink when it needs a supply behind it.
 */
#pragma once
// The control endpoint against a real device link and the simulated supply. The
// program's side is played by a small target: supply lines go into the link's
// queue as the program's own bridge puts them there, and its own commands are
// recorded and answered at once.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <mutex>
#include <string>
#include <vector>

#include "link/link_fixture.h"
#include "session/control_endpoint.h"
#include "support/control_client.h"
#include "support/sim_process.h"

namespace controltest {

class LinkTarget : public psu::ControlTarget {
public:
    explicit LinkTarget(psu::LinkState& link) : link_(link) {}

    bool queueSupplyLine(std::shared_ptr<psu::ClientLine> line) override { return link_.queueClientLine(line); }
    bool supplyReady() const override { return link_.supplyReady(); }
    // Calls back before it returns. The 42 is a mark that a test can find again in the state line;
    // the other fields keep their defaults, even with the link up.
    void readState(std::function<void(psu::ControlState)> done) override {
        psu::ControlState s;
        s.runSeconds = 42;
        done(s);
    }
    void startStop(bool start, Done done) override { record(start ? "start" : "stop", done); }
    void restart(Done done) override { record("restart", done); }
    void loadSequence(const std::string& path, Done done) override { record("load " + path, done); }
    void enterSetpoint(bool voltage, double value, Done done) override {
        // std::to_string writes six decimals, so a voltage of 5 is recorded as "volt 5.000000".
        record((voltage ? "volt " : "curr ") + std::to_string(value), done);
    }
    void switchOutput(bool on, Done done) override { record(on ? "output on" : "output off", done); }
    void writeLogRow(Done done) override { record("log row", done); }
    void note(const std::string& text) override {
        std::lock_guard<std::mutex> g(m_);
        notes_.push_back(text);
    }

    std::vector<std::string> notes() {
        std::lock_guard<std::mutex> g(m_);
        return notes_;
    }
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> g(m_);
        return commands_;
    }
    bool waitForNote(const std::string& part) {
        return psutest::waitUntil([&] {
            // notes() returns a copy, so the lock is not held during the search. Notes are never
            // removed, so an earlier match also counts.
            for (const std::string& n : notes())
                if (n.find(part) != std::string::npos) return true;
            return false;
        });
    }

private:
    // The entry is stored before done runs, so a client that has its answer can rely on the
    // command being in the list. The lock is released first, because done may lead back into this
    // target and the mutex cannot be locked twice by one thread.
    void record(const std::string& what, const Done& done) {
        {
            std::lock_guard<std::mutex> g(m_);
            commands_.push_back(what);
        }
        done(psu::CommandOutcome::success());
    }

    psu::LinkState& link_;
    std::mutex m_;
    std::vector<std::string> notes_;
    std::vector<std::string> commands_;
};

// A private folder for the socket, removed at the end.
class SocketFolder {
public:
    SocketFolder() {
        // mkdtemp writes the final name into this array, so it must be writable and not a string
        // literal.
        char pattern[] = "/tmp/zarn-control-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~SocketFolder() { QDir(QString::fromStdString(path)).removeRecursively(); }
    std::string socketPath() const { return path + "/run/control.sock"; }
    std::string path;
};

inline psu::ControlSettings endpointSettings(const std::string& socket, bool writes, bool tcp = false) {
    psu::ControlSettings s;
    s.enabled = true;
    s.socketPath = QString::fromStdString(socket);
    s.allowWrites = writes;
    // Port 0 lets the system choose a free port, so tests must ask the endpoint for the real one.
    if (tcp) s.listen = psu::ListenAddress{QStringLiteral("127.0.0.1"), 0};
    return s;
}

class EndpointTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros need it. A failed ASSERT here ends only this helper,
    // not the test that called it.
    void startEndpoint(bool writes, bool tcp = false) {
        const auto opened = endpoint.start(endpointSettings(folder.socketPath(), writes, tcp));
        ASSERT_TRUE(endpoint.running()) << (opened.problems.empty() ? "" : opened.problems.front());
    }
    void connectLink() {
        link.connect(sim.portText());
        ASSERT_TRUE(psutest::waitUntil([&] { return link.link->supplyReady(); }));
    }
    bool connectClient(psutest::ControlClient& client) { return client.connectUnix(folder.socketPath()); }
    // The lines of the supply's record that came from clients (all but the program's own).
    std::vector<std::string> recordedLines(const std::string& prefix) {
        // The prefix alone decides, so "*rst" also finds the one from the link's own handshake.
        std::vector<std::string> out;
        for (const std::string& l : sim.lines())
            if (psutest::startsWith(l, prefix)) out.push_back(l);
        return out;
    }

    // The order of these members matters: target refers to the link and endpoint to target, so
    // each must be built after what it uses. Destruction runs backwards, and the endpoint goes
    // first.
    SocketFolder folder;
    psutest::SimProcess sim;
    psutest::LinkFixture link;
    LinkTarget target{*link.link};
    psu::ControlEndpoint endpoint{target};
};

}  // namespace controltest
