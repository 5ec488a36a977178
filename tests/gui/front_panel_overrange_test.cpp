// The supply's reserved answers for "out of range" and "not a number" on the
// front panel: markers in the readouts, nothing in the statistics or the chart's scale.

#include <QLineSeries>
#include <QValueAxis>

#include "front_panel_fixture.h"
#include "gui/measurement_chart.h"
#include "gui/panel_widgets.h"

using namespace psu;
using frontptest::FrontpTest;

TEST_F(FrontpTest, ReservedAnswersShowAsOverAndDashes) {
    measurement(12.5, 0.25);
    const QString maxVolt = w->maxVoltageLabel->text();
    const QString points = w->pointCountLabel->text();

    measurement(9.9e37, 0.25);
    EXPECT_EQ(w->voltageReadout->text(), QStringLiteral("OVER"));
    EXPECT_EQ(w->currentReadout->text(), QStringLiteral("0.2500A"));
    EXPECT_EQ(w->powerReadout->text(), QStringLiteral("----"));
    EXPECT_EQ(w->resistanceReadout->text(), QStringLiteral("----"));

    measurement(12.5, 9.91e37);
    EXPECT_EQ(w->voltageReadout->text(), QStringLiteral("12.500V"));
    EXPECT_EQ(w->currentReadout->text(), QStringLiteral("----"));

    // Neither counted in the statistics, nor does the chart scale to 1e38.
    EXPECT_EQ(w->maxVoltageLabel->text(), maxVolt);
    EXPECT_EQ(w->pointCountLabel->text(), points);
    EXPECT_EQ(w->statistics().log.sampleCount, 1);
    for (int k = 0; k < MeasurementChart::seriesCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(w->chart->axis(k)->max(), 1000.0);
        for (const QPointF& p : w->chart->series(k)->points()) ASSERT_LT(p.y(), 1000.0);
    }

    // Readings again: the readouts follow at once.
    measurement(12.5, 0.25);
    EXPECT_EQ(w->voltageReadout->text(), QStringLiteral("12.500V"));
    EXPECT_EQ(w->powerReadout->text(), QStringLiteral("3.1250W"));
    EXPECT_EQ(w->pointCountLabel->text(), QStringLiteral("2"));
}
