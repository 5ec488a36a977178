#pragma once
// Texts that come from the device link are bounded before they reach a widget: a
// supply may answer with megabytes, and a label or log line that long stalls the
// window for seconds and covers its neighbours.

#include <cstddef>
#include <string>
#include <string_view>

namespace psu {

// A log entry longer than this is cut.
inline constexpr std::size_t logEntryLimit = 4096;
// A label shows at most this much of its one line.
inline constexpr std::size_t labelTextLimit = 80;

// The text as it is when it has at most limit bytes; otherwise its first limit
// bytes (never half a UTF-8 character) and "... [N bytes in all]".
std::string boundedLogText(std::string_view text, std::size_t limit = logEntryLimit);

// The first line of the text, at most limit bytes of it; "..." ends a line that
// was cut.
std::string boundedLabelText(std::string_view text, std::size_t limit = labelTextLimit);

}  // namespace psu
