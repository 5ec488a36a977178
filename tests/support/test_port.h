#pragma once
// Stands in for the two windows: records what the device link posts and the status
// lines it hands to the communication log, and acts on a posted disconnect as the
// communication window would.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/link_state.h"
#include "util/window_messages.h"

namespace psutest {

struct Posted {
    psu::WindowId target;
    int code;
    std::intptr_t lParam;
    int64_t tick;
};

class TestPort : public psu::MessagePort {
public:
    explicit TestPort(psu::LinkState& link) : link_(link) {}

    void post(psu::WindowId target, int code, std::intptr_t lParam) override;
    void send(psu::WindowId target, int code, std::intptr_t lParam) override;
    void synchronize(const std::function<void()>& fn) override;

    // Called (outside the port's lock) for every posted message.
    std::function<void(psu::WindowId, int, std::intptr_t)> onPost;

    std::vector<std::string> statusLog();      // one entry per logged pendingStatus
    std::vector<std::string> statusLines();    // the same, split at CR LF
    std::vector<Posted> posted();
    int countPosted(psu::WindowId target, int code);
    int identityShown();
    bool waitForStatus(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForStatusPrefix(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // While false, status lines pile up in pendingStatus as with no communication window.
    void setCommWindow(bool exists);

private:
    psu::LinkState& link_;
    std::recursive_mutex m_;  // the "window thread": synchronised steps and sends run under it
    std::condition_variable_any changed_;
    std::vector<std::string> statusLog_;
    std::vector<Posted> posted_;
    int identityShown_ = 0;
    bool commExists_ = true;
};

}  // namespace psutest
