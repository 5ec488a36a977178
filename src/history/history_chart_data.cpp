/*
 * Turns the bucketed history of a live run or a measurement log into plain vectors for a chart,
 * and picks the ticks of a time axis. Both sources take the same path: groupFor chooses how many
 * buckets make one point, bandOf merges them for each quantity, and noteExtent adds the true first
 * and last times. Run times are converted from the monotonic to the wall clock on the way; log
 * times are wall-clock times already.
 */
#include "history/history_chart_data.h"

#include <algorithm>

#include "history/log_history.h"
#include "history/run_history.h"

namespace psu {

namespace {

// The order matters: the index must match the series numbers of RunHistory and the order of the
// log's series table, which ends after current.
const struct {
    const char* name;
    const char* unit;
} quantities[] = {{"Voltage", "V"}, {"Current", "A"}, {"Power", "W"}};

// One band from buckets of h, neighbours merged in groups: mean, lowest minimum
// and highest maximum, each from its own series, at the middle of the group's span.
template <typename ToWallMs>
ChartBand bandOf(const SampleHistory& h, int meanSeries, int minSeries, int maxSeries, std::size_t group,
                 ToWallMs toWallMs) {
    ChartBand band;
    band.timeMs.reserve(h.bucketCount() / group + 1);
    for (std::size_t first = 0; first < h.bucketCount(); first += group) {
        const std::size_t end = std::min(first + group, h.bucketCount());
        uint64_t count = 0;
        double sum = 0, low = 0, high = 0;
        for (std::size_t i = first; i < end; ++i) {
            const uint32_t n = h.sampleCount(i);
            if (n == 0) continue;
            const double bucketLow = h.stats(i, minSeries).min, bucketHigh = h.stats(i, maxSeries).max;
            // The first bucket with samples sets both limits; starting from 0 would pull a lowest
            // value of 12 down to 0.
            low = count == 0 ? bucketLow : std::min(low, bucketLow);
            high = count == 0 ? bucketHigh : std::max(high, bucketHigh);
            sum += h.stats(i, meanSeries).sum;
            count += n;
        }
        if (count == 0) continue;
        // The middle of the span: a point stands for its whole time.
        const int64_t span = static_cast<int64_t>(end - first) * h.bucketSpanMs();
        band.timeMs.push_back(toWallMs(h.bucketStartMs(first) + span / 2));
        // Weighted by sample count: 3 samples with sum 30 and 1 with sum 14 give 44 / 4 = 11, not
        // the 12 of averaging both means.
        band.mean.push_back(sum / static_cast<double>(count));
        band.min.push_back(low);
        band.max.push_back(high);
    }
    // One and a half groups: 3 buckets of 100 ms give 450 ms, so points 300 ms apart join, while
    // an empty group between them (600 ms) leaves a gap.
    band.gapMs = static_cast<int64_t>(group) * h.bucketSpanMs() * 3 / 2;
    return band;
}

// Rounds up to stay within maxPoints: 2048 buckets for 800 points give 2847 / 800 = 3, thus 683
// points. With the default SIZE_MAX the sum wraps around, the quotient is at most 1 and nothing is
// merged.
std::size_t groupFor(const SampleHistory& h, std::size_t maxPoints) {
    return std::max<std::size_t>(1, (h.bucketCount() + maxPoints - 1) / std::max<std::size_t>(maxPoints, 1));
}

template <typename ToWallMs>
void noteExtent(HistoryChartData& data, const SampleHistory& h, ToWallMs toWallMs) {
    for (std::size_t i = 0; i < h.bucketCount(); ++i)
        if (h.sampleCount(i) > 0) {
            // Bucket 0 holds the sample that fixed the origin, so the search ends there. With
            // events but no samples, hasSamples stays false.
            data.hasSamples = true;
            data.firstSampleMs = toWallMs(h.firstSampleMs(i));
            data.lastSampleMs = toWallMs(h.lastSampleMs());
            return;
        }
}

}  // namespace

HistoryChartData chartDataOf(const RunHistory& history, std::size_t maxPoints) {
    // The whole build runs under the history's lock, so bands, events and extent belong to one
    // moment; the result holds its own copies.
    return history.read([maxPoints](const RunHistory::Contents& c) { return chartDataOf(c, maxPoints); });
}

HistoryChartData chartDataOf(const RunHistory::Contents& history, std::size_t maxPoints) {
    HistoryChartData data;
    const SampleHistory& h = history.samples();
    const std::size_t group = groupFor(h, maxPoints);
    for (int s = 0; s < RunHistory::seriesCount; ++s) {
        ChartBand band = bandOf(h, s, s, s, group, [&history](int64_t ms) { return history.wallMs(ms); });
        band.name = QString::fromLatin1(quantities[s].name);
        band.unit = QString::fromLatin1(quantities[s].unit);
        data.bands.push_back(std::move(band));
    }
    for (const HistoryEvent& e : history.events()) data.events.push_back({history.wallMs(e.ms), e.text});
    noteExtent(data, h, [&history](int64_t ms) { return history.wallMs(ms); });
    return data;
}

HistoryChartData chartDataOf(const LogHistory& log, std::size_t maxPoints) {
    HistoryChartData data;
    const SampleHistory& h = log.rows();
    const std::size_t group = groupFor(h, maxPoints);
    const auto same = [](int64_t ms) { return ms; };
    const struct {
        int mean, min, max;
    } series[] = {{LogHistory::meanVolt, LogHistory::minVolt, LogHistory::maxVolt},
                  {LogHistory::meanCurr, LogHistory::minCurr, LogHistory::maxCurr}};
    for (std::size_t q = 0; q < std::size(series); ++q) {
        ChartBand band = bandOf(h, series[q].mean, series[q].min, series[q].max, group, same);
        band.name = QString::fromLatin1(quantities[q].name);
        band.unit = QString::fromLatin1(quantities[q].unit);
        // Buckets of 1 s alone would give a limit of 1.5 s, and rows 360 s apart would never be
        // joined.
        band.gapMs = std::max<int64_t>(band.gapMs, 2 * 360'000);
        data.bands.push_back(std::move(band));
    }
    noteExtent(data, h, same);
    return data;
}

TimeAxisTicks timeAxisTicks(int64_t firstMs, int64_t lastMs, int64_t zoneMs, int maxIntervals) {
    static constexpr int64_t steps[] = {10'000,     15'000,     30'000,     60'000,      120'000,    300'000,
                                        600'000,    900'000,    1'800'000,  3'600'000,   7'200'000,  10'800'000,
                                        21'600'000, 43'200'000, 86'400'000, 172'800'000, 604'800'000};
    constexpr int64_t week = 604'800'000;
    // Keeps the divisor below from being 0; an end before the start then counts as a span of zero.
    maxIntervals = std::max(maxIntervals, 1);
    lastMs = std::max(lastMs, firstMs);
    // Rounded down and up on the local clock (floored: times before 1970 UTC are negative).
    const auto floorTo = [](int64_t t, int64_t step) { return (t >= 0 ? t / step : (t - step + 1) / step) * step; };
    // The offset is added before rounding and taken off after, so with a zone of +1 h a day step
    // starts at local midnight, 23:00 UTC.
    const auto from = [&](int64_t step) { return floorTo(firstMs + zoneMs, step) - zoneMs; };
    // Adding step - 1 turns the floor into a ceiling and leaves a time already on a tick where it
    // is.
    const auto to = [&](int64_t step) { return floorTo(lastMs + zoneMs + step - 1, step) - zoneMs; };
    int64_t step = 0;
    // From 20 s to 460 s with 8 intervals, 30 s would need 16 and 60 s needs 8 (0 to 480 s), so 60
    // s wins with 9 ticks.
    for (int64_t candidate : steps)
        if ((to(candidate) - from(candidate)) / candidate <= maxIntervals) {
            step = candidate;
            break;
        }
    if (step == 0) {
        // Longer than the list: whole weeks, as many as keep the count. Rounding the
        // ends out can add one interval; the loop takes the next multiple then.
        int64_t weeks = ((lastMs - firstMs) / week + maxIntervals - 1) / maxIntervals;
        // Example: 16 weeks starting a day after a tick, 8 intervals: steps of 2 weeks reach from
        // 0 to 18 weeks, which is 9, so 3 weeks are taken and need 6.
        for (weeks = std::max<int64_t>(weeks, 1);
             (to(weeks * week) - from(weeks * week)) / (weeks * week) > maxIntervals;)
            ++weeks;
        step = weeks * week;
    }
    TimeAxisTicks ticks;
    ticks.stepMs = step;
    ticks.fromMs = from(step);
    // A single instant on a round time gives equal ends; the axis still gets one step and two
    // ticks.
    ticks.toMs = std::max(ticks.fromMs + step, to(step));
    ticks.count = static_cast<int>((ticks.toMs - ticks.fromMs) / step) + 1;
    return ticks;
}

}  // namespace psu
