#pragma once
// Durations as the user types and reads them: whole seconds in a signed 32-bit
// value, written as text such as "5m 30s", "2h25m" or "1d".

#include <cstdint>
#include <string>
#include <string_view>

namespace psu {

// Marks text that is not a duration; no other negative value is produced.
constexpr int32_t invalidDuration = -3;

// Text to seconds. Only digits and the unit letters d, h, m, s (any case) count;
// everything else is ignored. A bare number is seconds; one or two digits after
// the last unit are seconds too. Returns invalidDuration for anything else.
// Sums beyond the int32 range wrap.
int32_t parseDuration(std::string_view text);

// The two most significant units: "5m 30s", "2h 25m", "1d 0h"; "0s" for seconds <= 0.
std::string formatDurationShort(int32_t seconds);

// Every unit, "%2dd%2dh%2dm%2ds": " 0d 0h 5m30s"; "0s" for seconds <= 0.
std::string formatDurationLong(int32_t seconds);

}  // namespace psu
