#pragma once
// What the reliability tests share: the process's memory, and a watch on the
// window thread that notices when it stops handling events.

#include <string>

#include "app/window_gap_watch.h"

namespace reliability {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline long statusKb(const std::string& field) { return psu::processStatusKb(field.c_str()); }
inline long rssKb() { return statusKb("VmRSS"); }

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool underAsan = true;
#else
inline constexpr bool underAsan = false;
#endif
#else
inline constexpr bool underAsan = false;
#endif

// A generous bound on how much the resident set may grow in one test: the
// address sanitizer keeps freed memory in quarantine (256 MB by default).
inline constexpr long rssGrowthBoundKb = underAsan ? 700L * 1024 : 150L * 1024;

// A 10 ms timer on the window thread; the longest gap between two of its ticks
// is how long the thread was kept from its events.
using GapWatch = psu::WindowGapWatch;

inline constexpr qint64 stallBoundMs = 500;
// Floods and huge answers: the window thread gets at most 20 merged UDP reports a
// second and bounded texts, so it stays within a quarter second in the plain
// build; an instrumented build is several times slower at everything.
inline constexpr qint64 floodStallBoundMs = underAsan ? 1000 : 250;
inline constexpr int floodMinTicks = underAsan ? 3 : 20;

}  // namespace reliability
