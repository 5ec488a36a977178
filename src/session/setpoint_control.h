#pragma once
// The set-points as the readouts' scroll bars hold them: a bar runs from 0 to
// the supply's limit in steps of 0.1, and a bar that really moves replaces the
// set-point with its position / 10. Kept apart from the widgets so the run can
// move the set-points while the window is busy; the bars only show this.

#include <optional>

namespace psu {

struct SetpointBars {
    int voltage = 0;  // position, 0.1 V
    int current = 0;  // position, 0.1 A
    int voltageMaximum = 900;
    int currentMaximum = 900;
};

// A bar moved to position, clamped to 0..maximum: the new set-point
// (position / 10) when it really moved, nullopt when it stayed.
std::optional<double> moveSetpointBar(int& bar, int maximum, int position);

// A bar's maximum for the supply's limit; never below 0, also for a limit that
// did not parse (-320000).
int setpointBarMaximum(double limit);

}  // namespace psu
