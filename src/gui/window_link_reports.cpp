/*
 * Translates each report of a client thread into one message code and one integer for the
 * communication window or the front panel. Reports that must be handled before the call returns
 * are sent, which is allowed on the window thread only, so a client thread makes them inside a
 * synchronize step. The others are posted and return at once. Where a report concerns a particular
 * connection, the thread's address goes along as a number for comparison.
 */
#include "gui/window_link_reports.h"

namespace psu {

namespace {
// The communication window compares it with the client thread it started.
std::intptr_t threadParam(const SupplyClientThread* thread) { return reinterpret_cast<std::intptr_t>(thread); }
}  // namespace

void WindowLinkReports::statusPending() { port_->send(WindowId::Comm, comm::logPendingStatus, 0); }

// Any field other than identity selects the second label.
void WindowLinkReports::identityRead(IdentityField field) {
    port_->send(WindowId::Comm, comm::showIdentity,
                field == IdentityField::identity ? comm::identityIdn : comm::identityPud);
}

// The report and the text it points to live only as long as this call. Sending keeps them valid
// while the window handles them; a posted message would find a dangling pointer.
void WindowLinkReports::supplyRefused(const SupplyClientThread* thread, const std::string& answered) {
    const comm::ThreadText report{threadParam(thread), &answered};
    port_->send(WindowId::Comm, comm::supplyRefused, reinterpret_cast<std::intptr_t>(&report));
}

void WindowLinkReports::supplyMismatch(const SupplyClientThread* thread, const std::string& answered) {
    const comm::ThreadText report{threadParam(thread), &answered};
    port_->send(WindowId::Comm, comm::supplyMismatch, reinterpret_cast<std::intptr_t>(&report));
}

void WindowLinkReports::settingsReadBack(const SupplyClientThread* thread, const std::string& answer) {
    const comm::ThreadText report{threadParam(thread), &answer};
    port_->send(WindowId::Comm, comm::settingsReadBack, reinterpret_cast<std::intptr_t>(&report));
}

void WindowLinkReports::disconnectWanted() { port_->post(WindowId::Comm, comm::disconnect, 0); }

void WindowLinkReports::limitsKnown() { port_->post(WindowId::FrontPanel, panel::limitsKnown, 0); }

void WindowLinkReports::supplyAccepted(const SupplyClientThread* thread) {
    port_->post(WindowId::Comm, comm::supplyAccepted, threadParam(thread));
}

// The code alone carries the ending flag, because lParam is taken by the thread: 205 when the
// thread ends itself, 204 when it goes on.
void WindowLinkReports::linkLost(const SupplyClientThread* thread, bool ending) {
    port_->post(WindowId::Comm, ending ? comm::linkLostEnding : comm::linkLost, threadParam(thread));
}

void WindowLinkReports::linkRestored(const SupplyClientThread* thread) {
    port_->post(WindowId::Comm, comm::linkRestored, threadParam(thread));
}

void WindowLinkReports::protectionTripped() { port_->post(WindowId::Comm, comm::queueProtRead, 0); }

// The milliseconds travel in lParam as a plain value, so nothing has to outlive the call.
void WindowLinkReports::measurementsReady(int msSinceLast) {
    port_->post(WindowId::FrontPanel, panel::measurementReport, msSinceLast);
}

void WindowLinkReports::pollTimed(int msSinceLastPoll) {
    port_->post(WindowId::FrontPanel, panel::pollDone, msSinceLastPoll);
}

}  // namespace psu
