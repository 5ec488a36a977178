#pragma once
// The monotonic clock as the program counts it: whole milliseconds and microseconds.

#include <cstdint>

namespace psu {

// Milliseconds of the monotonic clock: the tick count of polls, phases and pauses.
int64_t tickCount();

// Microseconds of the monotonic clock: answer times.
int64_t tickMicros();

}  // namespace psu
