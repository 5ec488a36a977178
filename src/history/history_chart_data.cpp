#include "history/history_chart_data.h"

#include "files/measurement_log_reader.h"
#include "history/run_history.h"

namespace psu {

namespace {

const struct {
    const char* name;
    const char* unit;
} quantities[] = {{"Voltage", "V"}, {"Current", "A"}, {"Power", "W"}};

}  // namespace

HistoryChartData chartDataOf(const RunHistory& history) {
    HistoryChartData data;
    const SampleHistory& h = history.samples();
    for (int s = 0; s < RunHistory::seriesCount; ++s) {
        ChartBand band{quantities[s].name, quantities[s].unit, {}, {}, {}, {}};
        band.timeMs.reserve(h.bucketCount());
        for (std::size_t i = 0; i < h.bucketCount(); ++i) {
            if (h.sampleCount(i) == 0) continue;
            // The middle of the bucket: a bucket stands for its whole span.
            band.timeMs.push_back(history.wallTime(h.bucketStartMs(i) + h.bucketSpanMs() / 2).toMSecsSinceEpoch());
            band.mean.push_back(h.mean(i, s));
            band.min.push_back(h.stats(i, s).min);
            band.max.push_back(h.stats(i, s).max);
        }
        data.bands.push_back(std::move(band));
    }
    for (const HistoryEvent& e : history.events())
        data.events.push_back({history.wallTime(e.ms).toMSecsSinceEpoch(), e.text});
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
    data.bands.push_back(std::move(volt));
    data.bands.push_back(std::move(curr));
    return data;
}

}  // namespace psu
