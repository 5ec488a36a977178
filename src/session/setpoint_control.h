#pragma once
// The set-points as the readouts' scroll bars hold them: a bar runs from 0 to
// the supply's limit in steps of 0.1, and a bar that really moves replaces the
// set-point with its position / 10 and sends it. Kept apart from the widgets so
// the run can move the set-points while the window is busy; the bars only show
// what this holds.

#include <cstdint>

namespace psu {

struct SetpointBars {
    int voltage = 0;  // position, 0.1 V
    int current = 0;  // position, 0.1 A
    int voltageMaximum = 900;
    int currentMaximum = 900;
};

// What one change asks of the supply: how many set-point commands it sends
// (one per bar that moved, one more where the readouts' flow sends again).
struct SetpointChange {
    int commands = 0;
};

class SetpointControl {
public:
    double voltage() const { return voltage_; }
    double current() const { return current_; }
    const SetpointBars& bars() const { return bars_; }

    // Plain values, no bar involved (the program's start values).
    void setValues(double voltage, double current);
    // A bar moved to position (clamped to its range); a real move takes the
    // position / 10 as the set-point and sends it.
    SetpointChange moveVoltageBar(int position);
    SetpointChange moveCurrentBar(int position);
    // The supply's limits: the bars' maxima (never below 0). A bar that clamps
    // moves as above. Returns the change; commands == 0: no bar moved.
    SetpointChange setLimits(double maxVoltage, double maxCurrent);
    // A curve step: its values, then its bar positions (a bar that moves wins).
    SetpointChange applyStep(double voltage, double current, int voltageBar, int currentBar);
    // A typed value and Enter: up to 110 % of the limit passes, above it the limit
    // itself; then the bar follows (a real move truncates to its step) and the
    // set-point is sent once more.
    SetpointChange enterVoltage(double typed, double limit);
    SetpointChange enterCurrent(double typed, double limit);

private:
    SetpointChange moveBar(int& bar, int maximum, int position, double& value);
    double voltage_ = 0.0;
    double current_ = 0.0;
    SetpointBars bars_;
};

}  // namespace psu
