/*
 * Keeps what the link reports so that a test can ask for it later, with one recursive mutex
 * guarding the logs. Queued reports pass through post, which stamps and stores them, wakes the
 * waiters and then calls onPost. Status text takes another way: it is moved out of the link's
 * pendingStatus into a log of its own. The wait calls sleep on a condition variable that post and
 * synchronize notify.
 */
#include "support/test_link_reports.h"

#include "link/supply_client_thread.h"

namespace psutest {

void TestReports::post(Posted report) {
    report.tick = psu::tickCount();
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        posted_.push_back(report);
    }
    changed_.notify_all();
    // The report is already stored when the callback runs, on the reporting thread, so posted()
    // called from there includes it.
    if (onPost) onPost(report.kind);
}

void TestReports::postText(Report kind, const psu::SupplyClientThread* thread, const std::string& text) {
    {
        // The text goes in before the report is posted, so a waiter that wakes for the report
        // finds its text.
        std::lock_guard<std::recursive_mutex> lock(m_);
        texts_.emplace_back(kind, text);
    }
    post({kind, 0, thread});
}

std::vector<std::string> TestReports::texts(Report kind) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    std::vector<std::string> out;
    for (auto& [k, text] : texts_)
        if (k == kind) out.push_back(text);
    return out;
}

void TestReports::statusPending() {
    std::lock_guard<std::recursive_mutex> lock(m_);
    // Without a communication window the text stays in pendingStatus. The next call with a window
    // logs all that gathered there as one entry.
    if (!commExists_) return;
    statusLog_.push_back(link_.pendingStatus);
    link_.pendingStatus.clear();
}

void TestReports::identityRead(psu::IdentityField) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    if (commExists_) ++identityShown_;
}

void TestReports::synchronize(const std::function<void()>& fn) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        fn();
    }
    // fn may change what a waiter tests without posting a report, so a synchronised step wakes the
    // waiters as well.
    changed_.notify_all();
}

std::vector<std::string> TestReports::statusLog() {
    std::lock_guard<std::recursive_mutex> lock(m_);
    return statusLog_;
}

std::vector<std::string> TestReports::statusLines() {
    std::vector<std::string> out;
    for (auto& entry : statusLog()) {
        std::size_t start = 0;
        // "A\r\nB" gives "A" and "B". A trailing CR LF adds an empty line, and an empty entry
        // gives one empty line.
        for (;;) {
            auto pos = entry.find("\r\n", start);
            out.push_back(entry.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
            if (pos == std::string::npos) break;
            start = pos + 2;
        }
    }
    return out;
}

std::vector<Posted> TestReports::posted() {
    std::lock_guard<std::recursive_mutex> lock(m_);
    return posted_;
}

std::vector<Posted> TestReports::posted(Report kind) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    std::vector<Posted> out;
    for (auto& p : posted_)
        if (p.kind == kind) out.push_back(p);
    return out;
}

int TestReports::countPosted(Report kind) { return static_cast<int>(posted(kind).size()); }

int TestReports::identityShown() {
    std::lock_guard<std::recursive_mutex> lock(m_);
    return identityShown_;
}

bool TestReports::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    std::unique_lock<std::recursive_mutex> lock(m_);
    // pred runs with m_ held, and it may call statusLines or posted because the mutex is
    // recursive. The wait gives up one level of the lock, so a caller that already holds m_ would
    // keep other threads out.
    return changed_.wait_for(lock, timeout, pred);
}

bool TestReports::waitForStatus(const std::string& line, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            for (auto& l : statusLines())
                if (l == line) return true;
            return false;
        },
        timeout);
}

bool TestReports::waitForStatusPrefix(const std::string& prefix, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            // rfind from position 0 can match at the start alone, which makes this a plain "starts
            // with" test.
            for (auto& l : statusLines())
                if (l.rfind(prefix, 0) == 0) return true;
            return false;
        },
        timeout);
}

void TestReports::setCommWindow(bool exists) {
    std::lock_guard<std::recursive_mutex> lock(m_);
    commExists_ = exists;
}

}  // namespace psutest
