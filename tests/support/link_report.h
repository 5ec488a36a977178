#pragma once
// Window tests without a client thread: values that the supply "reports" go in the
// way the thread hands them over, through the thread side and one exchange.

#include <functional>

#include "link/link_state.h"

namespace psutest {

// The thread side starts from what the windows hold, so only what fn sets changes.
inline void reportFromLink(psu::LinkState& link, const std::function<void(psu::ThreadValues&)>& fn) {
    const psu::LinkSnapshot held = link.snapshot();
    psu::ThreadValues& t = link.threadSide;
    t.runSeconds = held.runSeconds;
    t.measuredVoltage = held.measuredVoltage;
    t.measuredCurrent = held.measuredCurrent;
    t.inputCondition = held.inputCondition;
    t.protectionCondition = held.protectionCondition;
    t.shutdownCondition = held.shutdownCondition;
    t.sentUserOutputs = held.sentUserOutputs;
    fn(t);
    link.exchange();
}

}  // namespace psutest
