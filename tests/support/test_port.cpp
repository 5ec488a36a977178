/*
 * Takes the messages meant for the windows and keeps them for the test, under one recursive mutex.
 * Posted messages are logged with target, code, parameter and tick, then passed to onPost. Sent
 * messages act at once on the caller's thread: they move the pending status text into the log or
 * count a shown identity. Waiting tests are woken by post and synchronize.
 */
#include "support/test_port.h"

#include "link/supply_client_thread.h"

namespace psutest {

void TestPort::post(psu::WindowId target, int code, std::intptr_t lParam) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        posted_.push_back({target, code, lParam, psu::tickCount()});
    }
    // Waiters are notified and onPost is called with the lock released, so a woken thread can take
    // it at once, and a slow callback holds nobody up.
    changed_.notify_all();
    if (onPost) onPost(target, code, lParam);
}

void TestPort::send(psu::WindowId target, int code, std::intptr_t) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    // A message for another window, or for Comm while it does not exist, is dropped. pendingStatus
    // is then left untouched, so its text is still there for the next logPendingStatus.
    if (target != psu::WindowId::Comm || !commExists_) return;
    if (code == psu::comm::logPendingStatus) {
        statusLog_.push_back(link_.pendingStatus);
        // Clearing in the same locked step as the copy keeps text from being logged twice.
        link_.pendingStatus.clear();
    } else if (code == psu::comm::showIdentity) {
        ++identityShown_;
    }
}

void TestPort::synchronize(const std::function<void()>& fn) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        fn();
    }
    changed_.notify_all();
}

std::vector<std::string> TestPort::statusLog() {
    std::lock_guard<std::recursive_mutex> lock(m_);
    return statusLog_;
}

std::vector<std::string> TestPort::statusLines() {
    std::vector<std::string> out;
    // The loop runs over a copy of the log, so the splitting itself needs no lock. An entry
    // "one\r\ntwo" becomes two lines, because start moves past both characters of the separator.
    for (auto& entry : statusLog()) {
        std::size_t start = 0;
        for (;;) {
            auto pos = entry.find("\r\n", start);
            out.push_back(entry.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
            if (pos == std::string::npos) break;
            start = pos + 2;
        }
    }
    return out;
}

std::vector<Posted> TestPort::posted() {
    std::lock_guard<std::recursive_mutex> lock(m_);
    return posted_;
}

int TestPort::countPosted(psu::WindowId target, int code) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    int n = 0;
    for (auto& p : posted_)
        if (p.target == target && p.code == code) ++n;
    return n;
}

int TestPort::identityShown() {
    std::lock_guard<std::recursive_mutex> lock(m_);
    return identityShown_;
}

bool TestPort::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    std::unique_lock<std::recursive_mutex> lock(m_);
    // The condition is checked first, so something that was recorded before the call counts too.
    // pred may use the locking getters, since this thread can take m_ again.
    return changed_.wait_for(lock, timeout, pred);
}

bool TestPort::waitForStatus(const std::string& line, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            for (auto& l : statusLines())
                if (l == line) return true;
            return false;
        },
        timeout);
}

bool TestPort::waitForStatusPrefix(const std::string& prefix, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            for (auto& l : statusLines())
                if (l.rfind(prefix, 0) == 0) return true;
            return false;
        },
        timeout);
}

void TestPort::setCommWindow(bool exists) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    commExists_ = exists;
}

}  // namespace psutest
