/*
 * Reads the steady clock, whose epoch is arbitrary, so only differences between readings mean
 * anything; fractions are truncated.
 */
#include "util/clock.h"

#include <chrono>

namespace psu {

int64_t tickCount() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t tickMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace psu
