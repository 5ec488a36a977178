// The supply's reserved answers for "out of range" and "not a number" on the
// front panel: markers in the readouts, nothing in the statistics or the chart's scale.

#include <QLineSeries>
#include <QValueAxis>

#include "frontp_fixture.h"
#include "gui/frontp_chart.h"
#include "gui/frontp_widgets.h"

using namespace psu;
using frontptest::FrontpTest;

TEST_F(FrontpTest, ReservedAnswersShowAsOverAndDashes) {
    measurement(12.5, 0.25);
    const QString maxVolt = w->smaxv->text();
    const QString points = w->spointsl->text();

    measurement(9.9e37, 0.25);
    EXPECT_EQ(w->statv->text(), QStringLiteral("OVER"));
    EXPECT_EQ(w->stata->text(), QStringLiteral("0.2500A"));
    EXPECT_EQ(w->statp->text(), QStringLiteral("----"));
    EXPECT_EQ(w->statr->text(), QStringLiteral("----"));

    measurement(12.5, 9.91e37);
    EXPECT_EQ(w->statv->text(), QStringLiteral("12.500V"));
    EXPECT_EQ(w->stata->text(), QStringLiteral("----"));

    // Neither counted in the statistics, nor does the chart scale to 1e38.
    EXPECT_EQ(w->smaxv->text(), maxVolt);
    EXPECT_EQ(w->spointsl->text(), points);
    EXPECT_EQ(w->statistics().log.sampleCount, 1);
    for (int k = 0; k < FrontpChart::seriesCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(w->Chart1->axis(k)->max(), 1000.0);
        for (const QPointF& p : w->Chart1->series(k)->points()) ASSERT_LT(p.y(), 1000.0);
    }

    // Readings again: the readouts follow at once.
    measurement(12.5, 0.25);
    EXPECT_EQ(w->statv->text(), QStringLiteral("12.500V"));
    EXPECT_EQ(w->statp->text(), QStringLiteral("3.1250W"));
    EXPECT_EQ(w->spointsl->text(), QStringLiteral("2"));
}
