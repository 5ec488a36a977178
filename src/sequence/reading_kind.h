#pragma once
// SCPI's reserved answers for a measurement that has no value: 9.9E37 when it is
// out of range (either sign) and 9.91E37 when it is not a number. They show as
// "OVER" and "----" in the readouts and stay out of the statistics and the chart's
// scaling; a 38-digit number is no reading.

#include <string>

namespace psu {

enum class ReadingKind { value, overrange, notANumber };

// What a measured value is. Infinities count as out of range; the C library's
// NaN is left to the readouts' old rule (shown as 0).
ReadingKind readingKind(double measured);

// The readout text of a kind without a value ("OVER", "----"); empty for a value.
std::string readingMarker(ReadingKind kind);

}  // namespace psu
