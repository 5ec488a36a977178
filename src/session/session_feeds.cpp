// The session's feeds: what each poll pass hands on besides the run itself.

#include "session/supply_session.h"

#include "util/clock.h"

namespace psu {

SessionDelivery SupplySession::startupDelivery() const {
    auto g = lock();
    SessionDelivery d;
    d.passes.push_back(sampleOf(link_->snapshot(), tickCount()));
    d.update = psu::startupUpdate(d.passes.back());
    d.bars = bars_;
    return d;
}

}  // namespace psu
