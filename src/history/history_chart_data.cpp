#include "history/history_chart_data.h"

#include <algorithm>

#include "files/measurement_log_reader.h"
#include "history/run_history.h"

namespace psu {

namespace {

const struct {
    const char* name;
    const char* unit;
} quantities[] = {{"Voltage", "V"}, {"Current", "A"}, {"Power", "W"}};

}  // namespace

HistoryChartData chartDataOf(const RunHistory& history, std::size_t maxPoints) {
    HistoryChartData data;
    const SampleHistory& h = history.samples();
    const std::size_t group = std::max<std::size_t>(1, (h.bucketCount() + maxPoints - 1) / std::max<std::size_t>(maxPoints, 1));
    for (int s = 0; s < RunHistory::seriesCount; ++s) {
        ChartBand band{quantities[s].name, quantities[s].unit, {}, {}, {}, {}};
        band.timeMs.reserve(h.bucketCount() / group + 1);
        for (std::size_t first = 0; first < h.bucketCount(); first += group) {
            const std::size_t end = std::min(first + group, h.bucketCount());
            uint64_t count = 0;
            double sum = 0, low = 0, high = 0;
            for (std::size_t i = first; i < end; ++i) {
                const uint32_t n = h.sampleCount(i);
                if (n == 0) continue;
                const SeriesStats& st = h.stats(i, s);
                low = count == 0 ? st.min : std::min(low, st.min);
                high = count == 0 ? st.max : std::max(high, st.max);
                sum += st.sum;
                count += n;
            }
            if (count == 0) continue;
            // The middle of the span: a point stands for its whole time.
            const int64_t span = static_cast<int64_t>(end - first) * h.bucketSpanMs();
            band.timeMs.push_back(history.wallMs(h.bucketStartMs(first) + span / 2));
            band.mean.push_back(sum / static_cast<double>(count));
            band.min.push_back(low);
            band.max.push_back(high);
        }
        band.gapMs = static_cast<int64_t>(group) * h.bucketSpanMs() * 3 / 2;
        data.bands.push_back(std::move(band));
    }
    for (const HistoryEvent& e : history.events()) data.events.push_back({history.wallMs(e.ms), e.text});
    return data;
}

HistoryChartData chartDataOf(const LogFileContents& log) {
    HistoryChartData data;
    ChartBand volt{quantities[0].name, quantities[0].unit, {}, {}, {}, {}};
    ChartBand curr{quantities[1].name, quantities[1].unit, {}, {}, {}, {}};
    for (const LogFileRow& r : log.rows) {
        // A row written with no sample behind it carries the minimum's start value
        // (10 000 000) above its maximum: it has nothing to draw.
        if (r.minVolt > r.maxVolt || r.minCurr > r.maxCurr) continue;
        const int64_t t = r.time.toMSecsSinceEpoch();
        volt.timeMs.push_back(t);
        volt.mean.push_back(r.meanVolt);
        volt.min.push_back(r.minVolt);
        volt.max.push_back(r.maxVolt);
        curr.timeMs.push_back(t);
        curr.mean.push_back(r.meanCurr);
        curr.min.push_back(r.minCurr);
        curr.max.push_back(r.maxCurr);
    }
    // Rows come every six minutes of run time; a longer pause is a gap.
    volt.gapMs = curr.gapMs = 2 * 360'000;
    data.bands.push_back(std::move(volt));
    data.bands.push_back(std::move(curr));
    return data;
}

}  // namespace psu
