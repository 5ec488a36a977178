#include "history/axis_labels.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace psu {

QString ValueAxisTicks::labelFormat() const { return QStringLiteral("%.%1f").arg(decimals); }

ValueAxisTicks valueAxisTicks(double min, double max, int maxIntervals) {
    ValueAxisTicks ticks;
    if (!std::isfinite(min) || !std::isfinite(max) || !(max > min)) {
        ticks.anchor = std::isfinite(min) ? std::floor(min) : 0.0;
        return ticks;
    }
    maxIntervals = std::max(maxIntervals, 1);
    const double raw = (max - min) / maxIntervals;
    int exponent = static_cast<int>(std::floor(std::log10(raw)));
    // The smallest of 1, 2, 2.5, 5 (and 10: the next power's 1) times 10^exponent not
    // below raw, give or take a millionth: a range a hair above 0..1 keeps steps of 0.2.
    static constexpr double mantissas[] = {1.0, 2.0, 2.5, 5.0, 10.0};
    double mantissa = 10.0;
    for (const double m : mantissas) {
        if (m * std::pow(10.0, exponent) >= raw * (1 - 1e-6)) {
            mantissa = m;
            break;
        }
    }
    if (mantissa == 10.0) {
        mantissa = 1.0;
        ++exponent;
    }
    ticks.interval = mantissa * std::pow(10.0, exponent);
    // 2.5 needs one decimal more than its power of ten: 0.25, 2.5, but 25.
    ticks.decimals = std::clamp(-exponent + (mantissa == 2.5 ? 1 : 0), 0, 15);
    double first = std::ceil(min / ticks.interval);
    // A tick that falls on the minimum, give or take the rounding, counts.
    if ((first - 1) * ticks.interval >= min - ticks.interval * 1e-9) first -= 1;
    ticks.anchor = first * ticks.interval + ticks.interval * 1e-9;
    return ticks;
}

namespace {

constexpr int64_t secondMs = 1000;
constexpr int64_t minuteMs = 60 * secondMs;
constexpr int64_t dayMs = 24 * 60 * minuteMs;

// The local date of an instant, by its offset from UTC (floored: before 1970 too).
QDate localDate(int64_t ms, int64_t zoneMs) {
    const int64_t local = ms + zoneMs;
    const int64_t day = local >= 0 ? local / dayMs : (local - dayMs + 1) / dayMs;
    return QDate(1970, 1, 1).addDays(day);
}

}  // namespace

QString timeAxisFormat(int64_t fromMs, int64_t toMs, int64_t stepMs, int64_t zoneFromMs, int64_t zoneToMs) {
    const QDate first = localDate(fromMs, zoneFromMs);
    const QDate last = localDate(std::max(fromMs, toMs), zoneToMs);
    const bool crossesDays = first != last;
    const QString date = first.year() != last.year() ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("dd.MM.");
    QString format;
    if (stepMs >= dayMs) {
        format = date;
    } else {
        format = stepMs >= minuteMs   ? QStringLiteral("HH:mm")
                 : stepMs >= secondMs ? QStringLiteral("HH:mm:ss")
                                      : QStringLiteral("HH:mm:ss.zzz");
        if (crossesDays) format = date + QLatin1Char(' ') + format;
    }
    if (zoneFromMs != zoneToMs) format += QStringLiteral(" t");
    return format;
}

}  // namespace psu
