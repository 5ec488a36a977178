#pragma once
#include <cstdint>

namespace psu {
// Waits ms milliseconds (at least 1) while the window thread keeps handling its
// messages, timer ticks and input; handles them at least once.
void pauseWithMessages(uint32_t ms);
}  // namespace psu
