// The labels of a history chart's axes: round value ticks at any zoom, with the
// decimals their step needs and never "-0"; a time format that never gives two
// ticks the same label, with dates where the span crosses midnight.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <QTimeZone>

#include <cmath>

#include "history/axis_labels.h"

using namespace psu;

namespace {

// The labels a chart draws for the ticks: from the anchor, one interval after
// the other (a sum, as the chart builds them), within min..max.
QStringList valueLabels(const ValueAxisTicks& t, double min, double max) {
    QStringList labels;
    double value = t.anchor - std::floor((t.anchor - min) / t.interval) * t.interval;
    for (int guard = 0; value <= max && guard < 1000; ++guard, value += t.interval)
        labels << QString::asprintf(t.labelFormat().toLatin1().constData(), value);
    return labels;
}

QStringList timeLabels(int64_t fromMs, int64_t toMs, int ticks, const QTimeZone& zone) {
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs, zone);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(toMs, zone);
    const int64_t step = (toMs - fromMs) / (ticks - 1);
    const QString format =
        timeAxisFormat(fromMs, toMs, step, from.offsetFromUtc() * 1000LL, to.offsetFromUtc() * 1000LL);
    QStringList labels;
    for (int i = 0; i < ticks; ++i) labels << QDateTime::fromMSecsSinceEpoch(fromMs + i * step, zone).toString(format);
    return labels;
}

int64_t at(const char* iso, const QTimeZone& zone) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    t.setTimeZone(zone);
    return t.toMSecsSinceEpoch();
}

}  // namespace

// Zoomed ranges as a rubber band leaves them: ticks on round numbers, as many
// decimals as the step needs.
TEST(ValueAxisTicks, RoundStepsForAnyRange) {
    const struct {
        double min, max;
        int intervals;
        double interval;
        int decimals;
        const char* first;
        const char* last;
    } cases[] = {
        {38.42, 77.83, 8, 5, 0, "40", "75"},
        {-0.9852, 0.35, 8, 0.2, 1, "-0.8", "0.2"},
        {12.001, 12.0079, 8, 0.001, 3, "12.001", "12.007"},
        {12.0011, 12.0093, 8, 0.002, 3, "12.002", "12.008"},
        {0, 0.99, 5, 0.2, 1, "0.0", "0.8"},
        {0, 9.9, 4, 2.5, 1, "0.0", "7.5"},
        {0, 99, 4, 25, 0, "0", "75"},
        {1000, 70001, 8, 10000, 0, "10000", "70000"},
        {-3.3, -3.2001, 8, 0.02, 2, "-3.30", "-3.22"},
        {0.000012, 0.0000191, 8, 0.000001, 6, "0.000012", "0.000019"},
        // A top that should carry its tick lies a hair above it (the ticks stand
        // a billionth of an interval above their round values).
        {0, 1 + 1e-7, 5, 0.2, 1, "0.0", "1.0"},
        {-10, 10 + 2e-6, 8, 2.5, 1, "-10.0", "10.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " to " << c.max);
        const ValueAxisTicks t = valueAxisTicks(c.min, c.max, c.intervals);
        EXPECT_DOUBLE_EQ(t.interval, c.interval);
        EXPECT_EQ(t.decimals, c.decimals);
        EXPECT_EQ(t.labelFormat(), QStringLiteral("%.%1f").arg(c.decimals));
        const QStringList labels = valueLabels(t, c.min, c.max);
        ASSERT_FALSE(labels.isEmpty());
        EXPECT_EQ(labels.front(), c.first);
        EXPECT_EQ(labels.back(), c.last);
        EXPECT_LE(labels.size(), c.intervals + 1);
    }
    // Nothing to cut: one unit at the floor, no division by zero.
    const ValueAxisTicks flat = valueAxisTicks(5.5, 5.5, 8);
    EXPECT_EQ(flat.interval, 1.0);
    EXPECT_EQ(flat.anchor, 5.0);
    EXPECT_EQ(valueAxisTicks(NAN, 1, 8).interval, 1.0);
}

// Over many ranges about zero and far from it: every label differs from the
// others, stands on a multiple of the interval, and zero is "0", never "-0".
TEST(ValueAxisTicks, LabelsAreUniqueRoundAndNeverMinusZero) {
    int ranges = 0;
    for (double centre : {0.0, 0.05, -0.35, 1.0, -12.5, 230.0, 1e-4}) {
        for (double span = 1e-5; span < 1e5; span *= 1.37) {
            for (int intervals : {2, 5, 8, 10}) {
                const double min = centre - span * 0.37, max = centre + span * 0.63;
                const ValueAxisTicks t = valueAxisTicks(min, max, intervals);
                const QStringList labels = valueLabels(t, min, max);
                SCOPED_TRACE(testing::Message() << min << " to " << max << ": " << labels.join(' ').toStdString());
                ASSERT_FALSE(labels.isEmpty());
                ASSERT_LE(labels.size(), intervals + 1);
                ASSERT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
                for (const QString& label : labels) {
                    ASSERT_FALSE(label.startsWith("-") && label.toDouble() == 0.0);
                    const double steps = label.toDouble() / t.interval;
                    ASSERT_NEAR(steps, std::round(steps), 1e-6);
                }
                ++ranges;
            }
        }
    }
    EXPECT_GT(ranges, 500);
}

// The format follows the step between ticks; the date comes in where the span
// crosses midnight, the year where it crosses new year.
TEST(TimeAxisFormat, FollowsTheStepAndTheSpan) {
    const QTimeZone zone(3600);
    const struct {
        const char* from;
        const char* to;
        int64_t stepMs;
        const char* format;
    } cases[] = {
        {"2026-12-16T08:00:00", "2026-12-16T10:00:00", 900'000, "HH:mm"},
        {"2026-12-16T14:03:00", "2026-12-16T14:06:00", 30'000, "HH:mm:ss"},
        {"2026-12-16T14:03:10", "2026-12-16T14:03:40", 59'999, "HH:mm:ss"},
        {"2026-12-16T14:03:10", "2026-12-16T14:05:10", 60'000, "HH:mm"},
        {"2026-12-16T14:03:10", "2026-12-16T14:03:12", 250, "HH:mm:ss.zzz"},
        {"2026-12-16T20:00:00", "2026-12-17T04:00:00", 3'600'000, "dd.MM. HH:mm"},
        {"2026-12-16T23:59:30", "2026-12-17T00:00:30", 10'000, "dd.MM. HH:mm:ss"},
        {"2026-12-14T00:00:00", "2026-12-21T00:00:00", 86'400'000, "dd.MM."},
        {"2025-12-20T00:00:00", "2026-01-10T00:00:00", 172'800'000, "dd.MM.yyyy"},
        {"2025-12-31T22:00:00", "2026-01-01T02:00:00", 1'800'000, "dd.MM.yyyy HH:mm"},
        {"1970-01-02T00:00:00", "2200-12-30T00:00:00", 29LL * 604'800'000 * 52, "dd.MM.yyyy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " by " << c.stepMs);
        EXPECT_EQ(timeAxisFormat(at(c.from, zone), at(c.to, zone), c.stepMs, 3'600'000, 3'600'000), c.format);
    }
    // Where the clock goes back within the span, the zone tells the repeated hour apart.
    EXPECT_EQ(timeAxisFormat(0, 4 * 3'600'000, 3'600'000, 7'200'000, 3'600'000), "HH:mm t");
}

// Whatever the span and the number of ticks (a zoom leaves any), no two ticks
// read the same: three ticks in one minute are no longer "14:03 14:03 14:03".
TEST(TimeAxisFormat, NoTwoTicksReadTheSame) {
    const QTimeZone zone(3600);
    const int64_t start = at("2026-12-16T14:03:05.123", zone);
    EXPECT_EQ(timeLabels(start, start + 40'000, 3, zone), QStringList({"14:03:05", "14:03:25", "14:03:45"}));
    int spans = 0;
    for (int64_t span = 300; span < 400LL * 365 * 86'400'000; span = span * 13 / 10) {
        for (int ticks = 2; ticks <= 9; ++ticks) {
            const QStringList labels = timeLabels(start, start + span, ticks, zone);
            SCOPED_TRACE(labels.join(" | ").toStdString());
            ASSERT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
            ++spans;
        }
    }
    EXPECT_GT(spans, 500);
    // The night the clock goes back, with the zone's own names.
    const QTimeZone berlin("Europe/Berlin");
    if (berlin.isValid()) {
        const int64_t night = at("2026-10-25T00:30:00", berlin);
        for (int64_t span : {3 * 3'600'000LL, 4 * 3'600'000LL, 26 * 3'600'000LL, 3 * 86'400'000LL}) {
            for (int ticks = 2; ticks <= 9; ++ticks) {
                const QStringList labels = timeLabels(night, night + span, ticks, berlin);
                SCOPED_TRACE(labels.join(" | ").toStdString());
                ASSERT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
            }
        }
    }
}
