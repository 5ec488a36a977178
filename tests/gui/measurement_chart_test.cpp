// The front panel's chart keeps its still parts (background, axes, marks) as a
// picture under the lines: a chart that went through changes, painted after
// each, must look exactly like one given the same points at once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QValueAxis>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <vector>
#include <functional>

#include "gui/front_panel/measurement_chart.h"
#include "gui/front_panel/measurement_chart_axes.h"

using namespace psu;

namespace {

// The second pass handles events that the first one posted, such as a repaint after a new layout,
// so the grab shows the settled chart.
QImage drawn(MeasurementChart& chart) {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return chart.grab().toImage();
}

// Both charts get the same size, or their pictures could not be compared. A failed ASSERT leaves
// only this helper, not the calling test.
void showChart(MeasurementChart& chart) {
    chart.resize(460, 208);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
}

// Each point depends only on its index and the scale, so feeding 0 to 40 and then 40 to 80
// continues one pattern. Index 41 at scale 9 gives 63 V, 0.9 A, 9 W and 12 Ohm; the resistance
// does not scale.
void feed(MeasurementChart& chart, int from, int to, double scale) {
    for (int i = from; i < to; ++i) chart.appendMeasurement(scale * (1 + i % 7), 0.1 * scale, scale, 10.0 + i % 3);
}

}  // namespace

// One chart is shown empty and painted before and after the change; the other gets points and
// change before it is first shown. Any still part left over from the old scale makes the pictures
// differ.
TEST(MeasurementChartPicture, AChartPaintedThroughItsChangesLooksLikeOneDrawnAtOnce) {
    struct Case {
        const char* name;
        std::function<void(MeasurementChart&)> change;
    };
    const Case cases[] = {
        {"the axes grow", [](MeasurementChart& c) { feed(c, 40, 80, 9.0); }},
        {"the axes shrink",
         [](MeasurementChart& c) {
             // Without this the old points of up to 7 V would remain beside the new ones, which
             // reach only 1.4 V, and the axes would have no reason to shrink.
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

TEST(MeasurementChartAxes, TitlesNeverOverlapTheMarks) {
    struct Case {
        const char* name;
        double volt, curr, power, resistance;
    } cases[] = {
        {"1000 Ohm", 10.0, 0.01, 0.1, 1000.0},
        {"0.5 W", 1.0, 0.5, 0.5, 2.0},
        {"both", 5.0, 0.1, 0.5, 1000.0},
        {"long marks everywhere", 0.0375, 0.0075, 0.0375, 12345.0},
        {"large values", 70.0, 24.0, 1680.0, 12345.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementChart chart;
        showChart(chart);
        for (int i = 0; i < 20; ++i) chart.appendMeasurement(c.volt, c.curr, c.power, c.resistance);
        const QImage picture = drawn(chart);
        // With CHART_PICTURES naming an existing folder, each case leaves a PNG there for a look
        // by eye; the case name becomes the file name, so it must be usable as one.
        if (const char* dir = std::getenv("CHART_PICTURES"))
            picture.save(QStringLiteral("%1/%2.png").arg(QString::fromLatin1(dir), QString::fromLatin1(c.name)));
        const std::vector<ChartAxisText> texts = chart.axisTexts();
        // Every axis has its title and a mark per tick.
        for (int k = 0; k < MeasurementChart::seriesCount; ++k) {
            const auto n =
                std::count_if(texts.begin(), texts.end(), [&](const ChartAxisText& t) { return t.axis == k; });
            // An axis with five ticks has to give six texts: five marks and the title.
            EXPECT_EQ(n, chart.axis(k)->tickCount() + 1) << k;
        }
        const QRectF plot = chart.chart()->plotArea();
        for (size_t i = 0; i < texts.size(); ++i) {
            const ChartAxisText& a = texts[i];
            EXPECT_TRUE(QRectF(chart.rect()).contains(a.box)) << a.text.toStdString() << " leaves the chart";
            // Boxes that merely touch along an edge do not count as intersecting for QRectF.
            EXPECT_FALSE(a.box.intersects(plot)) << a.text.toStdString() << " lies in the plot";
            for (size_t j = i + 1; j < texts.size(); ++j) {
                const ChartAxisText& b = texts[j];
                // The marks of one axis stand one above the other: only titles and
                // the marks of different axes could meet.
                if (a.axis == b.axis && !a.title && !b.title) continue;
                EXPECT_FALSE(a.box.intersects(b.box)) << a.text.toStdString() << " overlaps " << b.text.toStdString();
            }
        }
        // The marks say what the axes hold: "%.9g" and the unit.
        const auto top = std::find_if(texts.begin(), texts.end(), [&](const ChartAxisText& t) {
            // y grows downwards, and the highest mark is centred on the plot's upper edge; the one
            // pixel allows for rounding.
            return t.axis == MeasurementChart::resistanceIndex && !t.title && t.box.center().y() < plot.top() + 1;
        });
        // Must stop the test here, as the next check dereferences the iterator.
        ASSERT_NE(top, texts.end());
        EXPECT_EQ(top->text, QLocale::c().toString(chart.axis(MeasurementChart::resistanceIndex)->max(), 'g', 9) +
                                 QStringLiteral(" \u03A9"));
    }
}

// Nine digits hide the binary rounding error of 0.30000000000000004, and trailing zeros are
// dropped, leaving "0.3".
TEST(MeasurementChartAxes, MarksAreWrittenWithNineSignificantDigitsAndTheUnit) {
    EXPECT_EQ(chartAxisMark(0.30000000000000004, QStringLiteral("V")), QStringLiteral("0.3 V"));
    EXPECT_EQ(chartAxisMark(1000.0, QStringLiteral("\u03A9")), QStringLiteral("1000 \u03A9"));
    EXPECT_EQ(chartAxisMark(0.0075, QStringLiteral("A")), QStringLiteral("0.0075 A"));
    // Ten significant digits are rounded to nine, so 123456789.5 becomes 123456790; it still fits
    // without an exponent, which the 'g' format would use from ten integer digits on.
    EXPECT_EQ(chartAxisMark(123456789.5, QStringLiteral("W")), QStringLiteral("123456790 W"));
}
