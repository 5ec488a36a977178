/*
 * Sorts a measurement by magnitude into a plain value or one of two reserved answers, with a
 * relative tolerance of one millionth, and supplies the matching readout text.
 */
#include "sequence/reading_kind.h"

#include <cmath>

namespace psu {

namespace {

constexpr double overrangeValue = 9.9e37;
constexpr double notANumberValue = 9.91e37;

// The answer's text may carry more or fewer digits than the reserved value.
bool near(double magnitude, double reserved) { return std::fabs(magnitude - reserved) <= reserved * 1e-6; }

}  // namespace

ReadingKind readingKind(double measured) {
    if (std::isnan(measured)) return ReadingKind::value;
    const double magnitude = std::fabs(measured);
    // Must precede the overrange test, which 9.91e37 would also pass. The tolerance is about 1e32
    // and the reserved values lie 1e35 apart, so they cannot be confused.
    if (near(magnitude, notANumberValue)) return ReadingKind::notANumber;
    if (magnitude >= overrangeValue * (1 - 1e-6)) return ReadingKind::overrange;
    return ReadingKind::value;
}

std::string readingMarker(ReadingKind kind) {
    switch (kind) {
    case ReadingKind::overrange:
        return "OVER";
    case ReadingKind::notANumber:
        return "----";
    case ReadingKind::value:
        break;
    }
    return {};
}

}  // namespace psu
