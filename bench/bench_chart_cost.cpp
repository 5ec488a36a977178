// The front panel's chart on the window thread: CPU time per update (one point
// per series, painting included) for 4 series of 301 points on four axes of
// their own, in three ways, in one run:
//  - Qt Charts as the chart was first fed: per series a removal and an append,
//    then every axis range set anew (each a layout of its series);
//  - the program's MeasurementChart: Qt Charts with one replace per series and
//    the axes touched only when their range changes;
//  - the same without antialiasing.
// QCustomPlot is measured by bench_chart_qcustomplot (built only where it is found).
// Usage: bench_chart_cost [updates]   (default 600). The last line is the
// program's chart: "chart X ms per update".

#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cstdlib>

#include "bench_chart_harness.h"
#include "gui/front_panel/measurement_chart.h"

namespace {

// The first way of feeding the chart, kept here for the comparison.
void appendPointByPoint(psu::MeasurementChart& chart, const std::array<double, 4>& y) {
    constexpr int n = psu::MeasurementChart::seriesCount;
    if (chart.series(0)->count() > psu::MeasurementChart::maxPoints - 1)
        for (int k = 0; k < n; ++k) chart.series(k)->remove(0);
    for (int k = 0; k < n; ++k) {
        QLineSeries* s = chart.series(k);
        s->append(s->count() > 0 ? s->at(s->count() - 1).x() + 1.0 : 1.0, y[k]);
    }
    static const int intervals[n] = {10, 4, 4, 4};
    double first = 0, last = 1;
    for (int k = 0; k < n; ++k) {
        double largest = 0;
        for (const QPointF& p : chart.series(k)->points()) largest = std::max(largest, p.y());
        const psu::AxisScale scale = psu::axisScale(largest, intervals[k]);
        chart.axis(k)->setRange(0.0, scale.top);
        chart.axis(k)->setTickCount(scale.intervals + 1);
        first = chart.series(k)->at(0).x();
        last = chart.series(k)->at(chart.series(k)->count() - 1).x();
    }
    chart.pointAxis()->setRange(first, last);
}

}  // namespace

int main(int argc, char** argv) {
    bench::ChartBench b(argc, argv);
    bench::ChartCost before;
    {
        psu::MeasurementChart chart;
        before = bench::timeChart(
            &chart, chart.viewport(), [&](int i) { appendPointByPoint(chart, bench::sampleValues(i)); }, b.updates);
    }
    const auto programChart = [&](bool antialiased) {
        psu::MeasurementChart chart;
        chart.setRenderHint(QPainter::Antialiasing, antialiased);
        const auto append = [&](int i) {
            const auto y = bench::sampleValues(i);
            chart.appendMeasurement(y[0], y[1], y[2], y[3]);
        };
        return bench::timeChart(&chart, chart.viewport(), append, b.updates);
    };
    const bench::ChartCost best = programChart(true);
    const bench::ChartCost plain = programChart(false);
    bench::printChartCost("Qt Charts, point by point (as first fed)", before);
    bench::printChartCost("Qt Charts, MeasurementChart", best);
    bench::printChartCost("Qt Charts, MeasurementChart, no antialiasing", plain);
    std::printf("chart %.3f ms per update\n", best.msPerUpdate);
    return 0;
}
