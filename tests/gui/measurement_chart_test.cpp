// The front panel's chart keeps its still parts (background, axes, marks) as a
// picture under the lines: a chart that went through changes, painted after
// each, must look exactly like one given the same points at once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <functional>

#include "gui/measurement_chart.h"

using namespace psu;

namespace {

QImage drawn(MeasurementChart& chart) {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return chart.grab().toImage();
}

void showChart(MeasurementChart& chart) {
    chart.resize(460, 208);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
}

void feed(MeasurementChart& chart, int from, int to, double scale) {
    for (int i = from; i < to; ++i) chart.appendMeasurement(scale * (1 + i % 7), 0.1 * scale, scale, 10.0 + i % 3);
}

}  // namespace

TEST(MeasurementChartPicture, AChartPaintedThroughItsChangesLooksLikeOneDrawnAtOnce) {
    struct Case {
        const char* name;
        std::function<void(MeasurementChart&)> change;
    };
    const Case cases[] = {
        {"the axes grow", [](MeasurementChart& c) { feed(c, 40, 80, 9.0); }},
        {"the axes shrink", [](MeasurementChart& c) {
             c.clearPoints();
             feed(c, 0, 30, 0.2);
         }},
        {"a series hidden", [](MeasurementChart& c) { c.toggleSeries(MeasurementChart::powerIndex); }},
        {"the chart full and scrolling", [](MeasurementChart& c) { feed(c, 40, 400, 1.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementChart painted;
        showChart(painted);
        feed(painted, 0, 40, 1.0);
        drawn(painted);  // the still parts are now a picture of the old scale
        c.change(painted);
        const QImage after = drawn(painted);

        MeasurementChart direct;
        feed(direct, 0, 40, 1.0);
        c.change(direct);
        showChart(direct);
        const QImage expected = drawn(direct);
        ASSERT_EQ(after.size(), expected.size());
        EXPECT_TRUE(after == expected);
    }
}
