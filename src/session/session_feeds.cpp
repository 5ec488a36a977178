// The session's feeds: what each poll pass hands on besides the run itself.

#include "session/supply_session.h"

namespace psu {

SampleUpdate SupplySession::startupUpdate() const {
    auto g = lock();
    return psu::startupUpdate(MeasurementSample::from(link_->snapshot()));
}

}  // namespace psu
