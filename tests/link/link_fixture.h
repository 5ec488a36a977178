#pragma once
// A device link wired to the test stand-in for the windows.

#include <memory>
#include <mutex>

#include "link/supply_client_thread.h"
#include "link/link_state.h"
#include "support/sim_process.h"
#include "support/test_port.h"

namespace psutest {

struct LinkFixture {
    std::shared_ptr<psu::DeviceValues> dev = std::make_shared<psu::DeviceValues>();
    std::shared_ptr<psu::LinkState> link = std::make_shared<psu::LinkState>();
    std::shared_ptr<TestPort> port = std::make_shared<TestPort>(*link);
    psu::LinkContext ctx{dev, link, port};
    bool disconnectOnRequest = true;  // act on a posted code 3 as the window does

    LinkFixture() {
        port->onPost = [this](psu::WindowId target, int code, std::intptr_t) {
            if (target != psu::WindowId::Comm || code != psu::comm::disconnect || !disconnectOnRequest) return;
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
    void disconnect() {
        std::lock_guard<std::mutex> lock(m);
        psu::stopClientThread(*link);
    }
    bool waitEnded(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return link->waitForThreads(timeout, {});
    }
    // Queue a command and wait until a pass has taken it (the slot holds one command only).
    bool queueTaken(int32_t code, const std::string& text = {}) {
        if (text.empty())
            link->queueCommand(code);
        else
            link->queueCommand(code, text);
        return waitUntil([&] {
            const int32_t left = link->readMailbox().code;
            return left == psu::mailbox::poll || left == psu::mailbox::idle;
        });
    }

    std::mutex m;
};

inline bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
inline bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace psutest
