#pragma once
// Stands in for the owner of the link: records what the client thread reports and
// the status lines it hands to the communication log, and (through onPost) acts on
// the queued reports as the windows would.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/link_reports.h"
#include "link/link_state.h"

namespace psutest {

// The queued reports, one name each (a lost link that ends the thread has its own).
enum class Report {
    disconnectWanted,
    limitsKnown,
    supplyAccepted,
    linkLost,
    linkLostEnding,
    linkRestored,
    protectionTripped,
    measurementsReady,
    pollTimed,
    // Made in a synchronised step, with a text.
    supplyRefused,
    supplyMismatch,
    settingsReadBack,
};

struct Posted {
    Report kind;
    int value = 0;                                    // the milliseconds of measurementsReady and pollTimed
    const psu::SupplyClientThread* thread = nullptr;  // of the reports that name the thread
    int64_t tick = 0;
};

class TestReports : public psu::LinkReports {
public:
    explicit TestReports(psu::LinkState& link) : link_(link) {}

    void synchronize(const std::function<void()>& fn) override;
    void statusPending() override;
    void identityRead(psu::IdentityField field) override;
    void disconnectWanted() override { post({Report::disconnectWanted}); }
    void limitsKnown() override { post({Report::limitsKnown}); }
    void supplyAccepted(const psu::SupplyClientThread* thread) override { post({Report::supplyAccepted, 0, thread}); }
    void linkLost(const psu::SupplyClientThread* thread, bool ending) override {
        post({ending ? Report::linkLostEnding : Report::linkLost, 0, thread});
    }
    void linkRestored(const psu::SupplyClientThread* thread) override { post({Report::linkRestored, 0, thread}); }
    void protectionTripped() override { post({Report::protectionTripped}); }
    void measurementsReady(int ms) override { post({Report::measurementsReady, ms}); }
    void pollTimed(int ms) override { post({Report::pollTimed, ms}); }
    void supplyRefused(const psu::SupplyClientThread* thread, const std::string& answered) override {
        postText(Report::supplyRefused, thread, answered);
    }
    void supplyMismatch(const psu::SupplyClientThread* thread, const std::string& answered) override {
        postText(Report::supplyMismatch, thread, answered);
    }
    void settingsReadBack(const psu::SupplyClientThread* thread, const std::string& answer) override {
        postText(Report::settingsReadBack, thread, answer);
    }

    // Called (outside the lock) for every queued report.
    std::function<void(Report)> onPost;

    std::vector<std::string> statusLog();    // one entry per logged pendingStatus
    std::vector<std::string> statusLines();  // the same, split at CR LF
    std::vector<Posted> posted();
    std::vector<Posted> posted(Report kind);
    // The texts of the reports of this kind that carry one, in the order made.
    std::vector<std::string> texts(Report kind);
    int countPosted(Report kind);
    int identityShown();
    bool waitForStatus(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForStatusPrefix(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // While false, status lines pile up in pendingStatus as with no communication window.
    void setCommWindow(bool exists);

private:
    void post(Posted report);
    void postText(Report kind, const psu::SupplyClientThread* thread, const std::string& text);

    psu::LinkState& link_;
    std::recursive_mutex m_;  // the "window thread": synchronised steps and sends run under it
    std::condition_variable_any changed_;
    std::vector<std::string> statusLog_;
    std::vector<Posted> posted_;
    std::vector<std::pair<Report, std::string>> texts_;
    int identityShown_ = 0;
    bool commExists_ = true;
};

}  // namespace psutest
