#include "session/setpoint_control.h"

#include <algorithm>

#include "util/number_text.h"

namespace psu {

void SetpointControl::setValues(double voltage, double current) {
    voltage_ = voltage;
    current_ = current;
}

SetpointChange SetpointControl::moveBar(int& bar, int maximum, int position, double& value) {
    const int clamped = std::clamp(position, 0, std::max(0, maximum));
    if (clamped == bar) return {};
    bar = clamped;
    value = clamped / 10.0;
    return {1};
}

SetpointChange SetpointControl::moveVoltageBar(int position) {
    return moveBar(bars_.voltage, bars_.voltageMaximum, position, voltage_);
}

SetpointChange SetpointControl::moveCurrentBar(int position) {
    return moveBar(bars_.current, bars_.currentMaximum, position, current_);
}

SetpointChange SetpointControl::setLimits(double maxVoltage, double maxCurrent) {
    // A limit that did not parse (-320000) must not drag the bars below 0.
    bars_.voltageMaximum = std::max(0, barPosition(maxVoltage));
    bars_.currentMaximum = std::max(0, barPosition(maxCurrent));
    SetpointChange change;
    change.commands += moveVoltageBar(bars_.voltage).commands;
    change.commands += moveCurrentBar(bars_.current).commands;
    return change;
}

SetpointChange SetpointControl::applyStep(double voltage, double current, int voltageBar, int currentBar) {
    voltage_ = voltage;
    current_ = current;
    SetpointChange change;
    change.commands += moveVoltageBar(voltageBar).commands;
    change.commands += moveCurrentBar(currentBar).commands;
    return change;
}

SetpointChange SetpointControl::enterVoltage(double typed, double limit) {
    voltage_ = typed > 1.1 * limit ? limit : typed;
    SetpointChange change = moveVoltageBar(barPosition(voltage_));
    ++change.commands;
    return change;
}

SetpointChange SetpointControl::enterCurrent(double typed, double limit) {
    current_ = typed > 1.1 * limit ? limit : typed;
    SetpointChange change = moveCurrentBar(barPosition(current_));
    ++change.commands;
    return change;
}

}  // namespace psu
