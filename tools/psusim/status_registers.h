#pragma once
// The SCPI status groups of the simulated supply. Each group has a condition
// (what is true now, set by the supply model), an event register that latches
// condition changes through the transition filters and clears when read, and an
// enable mask that decides what the parent group sees of it.

#include <array>
#include <cstdint>
#include <string_view>

namespace psusim {

enum class StatusGroup {
    Operation,
    Regulating,     // bit 0 constant voltage, bit 1 constant current
    Shutdown,       // bit 0 protection tripped, bit 3 output on
    Protection,     // the latched protection causes
    RemoteControl,  // bit 0 voltage programmed remotely, bit 1 current
    Settling,
    Questionable,
    QuestVoltage,
    QuestCurrent,
    Count
};

struct StatusRegister {
    uint16_t condition = 0;
    uint16_t event = 0;
    uint16_t enable = 0;
    uint16_t positive = 0x7FFF;  // PTR: rising bits latch
    uint16_t negative = 0;       // NTR: falling bits latch
};

// The header path of a group below "STATus", in long/short form.
std::string_view statusGroupPath(StatusGroup group);

class StatusRegisters {
public:
    static constexpr std::size_t groupCount = static_cast<std::size_t>(StatusGroup::Count);
    using Conditions = std::array<uint16_t, groupCount>;

    StatusRegister& operator[](StatusGroup g) { return regs_[static_cast<std::size_t>(g)]; }
    const StatusRegister& operator[](StatusGroup g) const { return regs_[static_cast<std::size_t>(g)]; }

    // Takes the leaf conditions, works out the summary groups (Operation,
    // Questionable) from them and latches every change into the events.
    void update(Conditions leaves);
    // *CLS: every event register empties.
    void clearEvents();
    // STATus:PRESet: enables and filters back to their defaults.
    void preset();

    // Operation summary bits for its sub-groups.
    static constexpr uint16_t operRegulating = 1u << 8;
    static constexpr uint16_t operShutdown = 1u << 9;
    static constexpr uint16_t operRemote = 1u << 10;
    static constexpr uint16_t questVoltage = 1u << 0;
    static constexpr uint16_t questCurrent = 1u << 1;

private:
    std::array<StatusRegister, groupCount> regs_{};
};

}  // namespace psusim
