// The same chart as bench_chart_cost (4 series of 301 points, each on a
// vertical axis of its own, two left and two right, the point axis hidden, the
// same colours and line widths), drawn by QCustomPlot: CPU time per update,
// painting included, through the same harness.
// Built only where QCustomPlot's Qt 6 build is found (optional; see README.md).
// Usage: bench_chart_qcustomplot [updates]   (default 600).

#include <qcustomplot.h>

#include <algorithm>
#include <cstdlib>

#include "bench_chart_harness.h"
#include "gui/front_panel/measurement_chart.h"

namespace {

struct Look {
    QColor line;
    int width;
    int intervals;
    bool left;
    const char* title;
};

const Look looks[4] = {{QColor(0, 64, 128), 2, 10, true, "V"},
                       {QColor(128, 0, 0), 2, 4, true, "A"},
                       {QColor(128, 0, 255), 1, 4, false, "P"},
                       {QColor(255, 128, 0), 1, 4, false, "R"}};

class Plot {
public:
    explicit Plot(bool antialiased) {
        plot.xAxis->setVisible(false);
        plot.yAxis->setVisible(false);
        QCPAxisRect* rect = plot.axisRect();
        for (int k = 0; k < 4; ++k) {
            QCPAxis* axis = rect->addAxis(looks[k].left ? QCPAxis::atLeft : QCPAxis::atRight);
            axis->setLabel(QString::fromLatin1(looks[k].title));
            axis->setTickLabelColor(looks[k].line);
            axis->setBasePen(QPen(looks[k].line, looks[k].width));
            axis->grid()->setVisible(false);
            axes[k] = axis;
            QCPGraph* g = plot.addGraph(plot.xAxis, axis);
            g->setPen(QPen(looks[k].line, looks[k].width));
            g->setAntialiased(antialiased);
            graphs[k] = g;
        }
        plot.setNotAntialiasedElements(antialiased ? QCP::aeNone : QCP::aeAll);
    }

    // As the program appends: one point per series after its last x, the
    // oldest dropped beyond 301, the axes rescaled to round steps.
    void append(const std::array<double, 4>& y) {
        ++lastX;
        for (int k = 0; k < 4; ++k) {
            QCPGraph* g = graphs[k];
            g->addData(lastX, y[k]);
            if (g->dataCount() > psu::MeasurementChart::maxPoints) g->data()->removeBefore(lastX - 300);
            double largest = 0;
            for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
                largest = std::max(largest, it->value);
            const psu::AxisScale scale = psu::axisScale(largest, looks[k].intervals);
            axes[k]->setRange(0.0, scale.top);
        }
        plot.xAxis->setRange(std::max(1.0, lastX - 300), lastX);
        plot.replot(QCustomPlot::rpQueuedReplot);
    }

    QCustomPlot plot;
    std::array<QCPAxis*, 4> axes{};
    std::array<QCPGraph*, 4> graphs{};
    double lastX = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bench::ChartBench b(argc, argv);
    const auto plot = [&](bool antialiased) {
        Plot p(antialiased);
        return bench::timeChart(
            &p.plot, &p.plot, [&](int i) { p.append(bench::sampleValues(i)); }, b.updates);
    };
    const bench::ChartCost smooth = plot(true);
    const bench::ChartCost plain = plot(false);
    bench::printChartCost("QCustomPlot, antialiased", smooth);
    bench::printChartCost("QCustomPlot, no antialiasing", plain);
    std::printf("qcustomplot %.3f ms per update\n", smooth.msPerUpdate);
    return 0;
}
