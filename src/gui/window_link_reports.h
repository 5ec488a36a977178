#pragma once
// The windows as owner of the link: a client thread's reports become the window
// messages that the communication window and the front panel handle.

#include <memory>

#include "gui/qt_message_port.h"
#include "link/link_reports.h"

namespace psu {

class WindowLinkReports : public LinkReports {
public:
    explicit WindowLinkReports(std::shared_ptr<QtMessagePort> port) : port_(std::move(port)) {}

    void synchronize(const std::function<void()>& step) override { port_->synchronize(step); }
    void statusPending() override;
    void identityRead(IdentityField field) override;
    void supplyRefused(const SupplyClientThread* thread, const std::string& answered) override;
    void supplyMismatch(const SupplyClientThread* thread, const std::string& answered) override;
    void settingsReadBack(const SupplyClientThread* thread, const std::string& answer) override;
    void disconnectWanted() override;
    void limitsKnown() override;
    void supplyAccepted(const SupplyClientThread* thread) override;
    void linkLost(const SupplyClientThread* thread, bool ending) override;
    void linkRestored(const SupplyClientThread* thread) override;
    void protectionTripped() override;
    void measurementsReady(int msSinceLast) override;
    void pollTimed(int msSinceLastPoll) override;

private:
    std::shared_ptr<QtMessagePort> port_;
};

}  // namespace psu
