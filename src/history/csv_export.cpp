/*
 * Builds each CSV export as one string in memory: heading lines, a column line, then the rows. The
 * two bucketed exports walk a SampleHistory by index, skip buckets without samples and set the
 * span in their own copy of the heading. The chart export instead merges its series by x and uses
 * the heading as it is. Measured values pass through csvNumber, so one that is not finite becomes
 * an empty field.
 */
#include "history/csv_export.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>

#include "history/log_history.h"
#include "history/run_history.h"

namespace psu {

std::string isoTimeText(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int absOffset = std::abs(offset);
    char zone[16];
    // The sign is written apart from the absolute value: -12600 s gives "-", 3 hours and 210 % 60
    // = 30 minutes, so "-03:30".
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', absOffset / 3600, absOffset / 60 % 60);
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone;
}

std::string csvNumber(double value, int decimals) {
    if (!std::isfinite(value)) return {};
    // to_chars ignores the process's locale, which the GUI sets from the user's.
    char buffer[400];
    // 400 characters hold the 309 integer digits of the largest double with the default 6
    // decimals; a text that does not fit gives an empty field.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc{}) return {};
    std::string text(buffer, end);
    // Only zeros after a dot may go: 2.500000 becomes 2.5, but 100 written with no decimals must
    // stay 100.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // Must follow the trimming: -0.0000001 rounds to "-0.000000", which is "-0" only by now.
    if (text == "-0") text = "0";
    return text;
}

namespace {

// The time of the first sample of the first bucket that holds one.
int64_t firstSampleMs(const SampleHistory& h) {
    for (std::size_t i = 0; i < h.bucketCount(); ++i)
        if (h.sampleCount(i) > 0) return h.firstSampleMs(i);
    return h.originMs();
}

}  // namespace

std::string historyCsv(const RunHistory& history, ExportHeading heading) {
    return history.read([&heading](const RunHistory::Contents& c) { return historyCsv(c, heading); });
}

std::string historyCsv(const RunHistory::Contents& history, ExportHeading heading) {
    const SampleHistory& h = history.samples();
    const std::deque<HistoryEvent>& events = history.events();
    // Cleared first, so a span the caller left in the heading does not outlive a history without
    // samples.
    heading.hasSpan = false;
    if (!h.empty()) heading.setSpan(history.wallMs(firstSampleMs(h)), history.wallMs(h.lastSampleMs()));
    for (const HistoryEvent& e : events) heading.include(history.wallMs(e.ms));
    std::string out = csvHeadingLines(heading);
    out += "time,V mean,V min,V max,A mean,A min,A max,W mean,W min,W max,event\n";
    // Events come in the order of their clock, the clock of the buckets; one at
    // the start of a bucket comes before the bucket's line.
    auto event = events.begin();
    // The iterator keeps its place between calls, so each event is written once. The commas leave
    // every value column empty and put the text in the last field.
    const auto eventsUntil = [&](int64_t ms) {
        for (; event != events.end() && event->ms <= ms; ++event)
            out += isoTimeText(history.wallTime(event->ms)) + std::string(3 * RunHistory::seriesCount + 1, ',') +
                   csvText(event->text) + '\n';
    };
    for (std::size_t i = 0; i < h.bucketCount(); ++i) {
        eventsUntil(h.bucketStartMs(i));
        if (h.sampleCount(i) == 0) continue;
        out += isoTimeText(history.wallTime(h.bucketStartMs(i)));
        for (int s = 0; s < RunHistory::seriesCount; ++s) {
            const RunningStats& st = h.stats(i, s);
            out += ',' + csvNumber(h.mean(i, s)) + ',' + csvNumber(st.min) + ',' + csvNumber(st.max);
        }
        out += ",\n";
    }
    // Events later than the start of the last bucket are still waiting here, as are all events
    // when there are no buckets.
    eventsUntil(INT64_MAX);
    return out;
}

std::string logCsv(const LogHistory& log, ExportHeading heading) {
    const SampleHistory& h = log.rows();
    heading.hasSpan = false;
    if (!h.empty()) heading.setSpan(firstSampleMs(h), h.lastSampleMs());
    std::string out = csvHeadingLines(heading) + "time,max V,mean V,min V,max A,mean A,min A,flag\n";
    for (std::size_t i = 0; i < h.bucketCount(); ++i) {
        if (h.sampleCount(i) == 0) continue;
        out += isoTimeText(QDateTime::fromMSecsSinceEpoch(h.firstSampleMs(i)));
        for (const int s : {LogHistory::maxVolt, LogHistory::meanVolt, LogHistory::minVolt, LogHistory::maxCurr,
                            LogHistory::meanCurr, LogHistory::minCurr}) {
            const RunningStats& st = h.stats(i, s);
            const bool isMax = s == LogHistory::maxVolt || s == LogHistory::maxCurr;
            const bool isMin = s == LogHistory::minVolt || s == LogHistory::minCurr;
            // Each column is a logged series of its own, reduced in its own way: maxima of 5.1 and
            // 5.3 in one bucket give 5.3, means of 5.0 and 5.2 give 5.1.
            out += ',' + csvNumber(isMax ? st.max : isMin ? st.min : h.mean(i, s));
        }
        char flag[16];
        std::snprintf(flag, sizeof flag, "%X", h.flags(i));
        out += ',' + std::string(flag) + '\n';
    }
    return out;
}

std::string chartCsv(const std::vector<std::string>& seriesNames,
                     const std::vector<std::vector<std::pair<double, double>>>& seriesPoints,
                     const ExportHeading& heading) {
    std::string out = csvHeadingLines(heading) + "point";
    for (const std::string& name : seriesNames) out += ',' + name;
    out += '\n';
    // Keyed by x, so lines come out in ascending order and series share a line only where their x
    // is exactly equal.
    std::map<double, std::vector<std::string>> rows;
    for (std::size_t s = 0; s < seriesPoints.size(); ++s)
        for (const auto& [x, y] : seriesPoints[s]) {
            auto& row = rows[x];
            // Sized for all names at once, so a series without a point here keeps its empty field.
            // If a series repeats an x, its last value stays.
            row.resize(seriesNames.size());
            if (s < row.size()) row[s] = csvNumber(y);
        }
    for (const auto& [x, values] : rows) {
        out += csvNumber(x);
        for (const std::string& v : values) out += ',' + v;
        out += '\n';
    }
    return out;
}

}  // namespace psu
