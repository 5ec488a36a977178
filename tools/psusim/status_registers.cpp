/*
 * Keeps the condition, event, enable and filter registers of the status groups. The model passes a
 * full set of conditions to update(), which fills in the two summary groups, compares the result
 * with the stored conditions and latches the changes the filters let through.
 */
#include "status_registers.h"

namespace psusim {

std::string_view statusGroupPath(StatusGroup group) {
    switch (group) {
    case StatusGroup::Operation:
        return "OPERation";
    case StatusGroup::Regulating:
        return "OPERation:REGUlating";
    case StatusGroup::Shutdown:
        return "OPERation:SHUTdown";
    case StatusGroup::Protection:
        return "OPERation:SHUTdown:PROTection";
    case StatusGroup::RemoteControl:
        return "OPERation:RCONtrol";
    case StatusGroup::Settling:
        return "OPERation:SETTling";
    case StatusGroup::Questionable:
        return "QUEStionable";
    case StatusGroup::QuestVoltage:
        return "QUEStionable:VOLTage";
    case StatusGroup::QuestCurrent:
        return "QUEStionable:CURRent";
    case StatusGroup::Count:
        break;
    }
    return {};
}

void StatusRegisters::update(Conditions leaves) {
    // A summary bit follows the child's present condition under its enable mask, not its latched
    // event.
    auto summary = [&](StatusGroup child, uint16_t bit) -> uint16_t {
        const auto& r = (*this)[child];
        return (leaves[static_cast<std::size_t>(child)] & r.enable) ? bit : 0;
    };
    leaves[static_cast<std::size_t>(StatusGroup::Operation)] = summary(StatusGroup::Regulating, operRegulating) |
                                                               summary(StatusGroup::Shutdown, operShutdown) |
                                                               summary(StatusGroup::RemoteControl, operRemote);
    leaves[static_cast<std::size_t>(StatusGroup::Questionable)] =
        summary(StatusGroup::QuestVoltage, questVoltage) | summary(StatusGroup::QuestCurrent, questCurrent);

    for (std::size_t i = 0; i < groupCount; ++i) {
        StatusRegister& r = regs_[i];
        const uint16_t now = leaves[i];
        // With default filters, a condition going from 1 to 2 has bit 1 rising and bit 0 falling,
        // and the event gains only 2. An unchanged condition latches nothing, so repeated updates
        // are harmless.
        const uint16_t rising = now & ~r.condition;
        const uint16_t falling = r.condition & ~now;
        r.event |= (rising & r.positive) | (falling & r.negative);
        r.condition = now;
    }
}

void StatusRegisters::clearEvents() {
    for (auto& r : regs_) r.event = 0;
}

void StatusRegisters::preset() {
    // Conditions and latched events stay as they are.
    for (auto& r : regs_) {
        r.enable = 0;
        r.positive = 0x7FFF;
        r.negative = 0;
    }
}

}  // namespace psusim
