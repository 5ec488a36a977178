/*
 * Keeps bar positions within their limits and turns real moves into set-points.
 */
#include "session/setpoint_control.h"

#include <algorithm>

#include "util/number_text.h"

namespace psu {

std::optional<double> moveSetpointBar(int& bar, int maximum, int position) {
    // std::clamp needs an upper bound not below the lower, hence the inner max.
    const int clamped = std::clamp(position, 0, std::max(0, maximum));
    if (clamped == bar) return std::nullopt;
    bar = clamped;
    return clamped / 10.0;
}

int setpointBarMaximum(double limit) { return std::max(0, barPosition(limit)); }

}  // namespace psu
