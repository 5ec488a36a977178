// The supply's reserved answers for "out of range" and "not a number" on the
// front panel: markers in the readouts, nothing in the statistics or the chart's scale.

#include <QLineSeries>
#include <QValueAxis>

#include "front_panel_fixture.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/widgets/panel_widgets.h"

using namespace psu;
using frontptest::FrontpTest;

TEST_F(FrontpTest, ReservedAnswersShowAsOverAndDashes) {
    measurement(12.5, 0.25);
    const QString maxVolt = frontptest::control<psu::ClickLabel>(w, QStringLiteral("smaxv"))->text();
    const QString points = frontptest::control<psu::ClickLabel>(w, QStringLiteral("spointsl"))->text();

    measurement(9.9e37, 0.25);
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv"))->text(), QStringLiteral("OVER"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("stata"))->text(), QStringLiteral("0.2500A"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statp"))->text(), QStringLiteral("----"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statr"))->text(), QStringLiteral("----"));

    measurement(12.5, 9.91e37);
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv"))->text(), QStringLiteral("12.500V"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("stata"))->text(), QStringLiteral("----"));

    // Neither counted in the statistics, nor does the chart scale to 1e38.
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("smaxv"))->text(), maxVolt);
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("spointsl"))->text(), points);
    EXPECT_EQ(ctx.session->statistics().log.sampleCount(), 1);
    for (int k = 0; k < MeasurementChart::seriesCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(frontptest::chart(w)->axis(k)->max(), 1000.0);
        for (const QPointF& p : frontptest::chart(w)->points(k)) ASSERT_LT(p.y(), 1000.0);
    }

    // Readings again: the readouts follow at once.
    measurement(12.5, 0.25);
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv"))->text(), QStringLiteral("12.500V"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statp"))->text(), QStringLiteral("3.1250W"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("spointsl"))->text(), QStringLiteral("2"));
}
