// Statistics, status line, output indicator and chart of the front panel.

#include <QCoreApplication>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <QValueAxis>

#include "frontp_fixture.h"
#include "gui/frontp_chart.h"
#include "gui/frontp_widgets.h"

using namespace psu;
using frontptest::FrontpTest;

namespace {

void conditions(DeviceValues& d, int prot, int shut, int uinp, int uout) {
    d.protCond = prot;
    d.shutCond = shut;
    d.uinpCond = uinp;
    d.uoutSent = uout;
}

}  // namespace

TEST_F(FrontpTest, StartShowsZerosAndDemonstrationPoints) {
    EXPECT_EQ(w->statv->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(w->statr->text(), QStringLiteral("0.0000\u03A9"));
    EXPECT_EQ(w->spointsl->text(), QStringLiteral("0"));
    EXPECT_EQ(w->smaxv->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(w->statistics().stat.sampleCount, 0);
    EXPECT_EQ(w->statistics().log.sampleCount, 0);
    for (int k = 0; k < FrontpChart::seriesCount; ++k) {
        QLineSeries* s = w->Chart1->series(k);
        ASSERT_EQ(s->count(), 101);
        EXPECT_EQ(s->at(0).x(), 1.0);
        EXPECT_EQ(s->at(100).x(), 101.0);
    }
    // The voltage curve at index 15 is sin(15 / 10); the resistance curve is shifted against it,
    // with sin(2.0) at index 24 rather than sin(2.4).
    EXPECT_DOUBLE_EQ(w->Chart1->voltageSeries1->at(15).y(), std::sin(1.5));
    EXPECT_DOUBLE_EQ(w->Chart1->resistanceSeries1->at(24).y(), std::sin(2.0));
    EXPECT_FALSE(w->Chart1->pointAxis()->isVisible());
}

TEST_F(FrontpTest, StatusLineLatchesConditionBits) {
    device([&](DeviceValues& d) { conditions(d, 0, 8, 5, 3); });
    w->handleMessage(frontp::measurementReport, 120);
    // The third field is the latched flags in hex: uinpCond 5 in the top byte, uoutSent 3 in the
    // next, shutCond 8 in the low half, so 05030008 without its leading zero. In binary, 5 is
    // 00000101 and 3 is 00000011.
    EXPECT_EQ(w->statusText(), QStringLiteral(" 0  8  5030008\t  IN: 00000101  OUT: 00000011"));
    EXPECT_EQ(w->outpan->colour(), QColor(0, 255, 0));
    EXPECT_EQ(w->outindpan->colour(), QColor(0, 255, 0));

    // All zero: the latch keeps its bits, the panels go back to the default colour.
    device([&](DeviceValues& d) { conditions(d, 0, 0, 0, 0); });
    w->handleMessage(frontp::pollDone, 30);
    EXPECT_EQ(w->statusText(), QStringLiteral(" 0  0  5030008\t  IN: 00000000  OUT: 00000000"));
    EXPECT_EQ(w->outpan->colour(), w->outpan->parentWidget()->palette().color(QPalette::Window));
    EXPECT_EQ(w->outindpan->colour(), w->outindpan->parentWidget()->palette().color(QPalette::Window));
    // Rules out a palette whose window colour is this same green, with which the two checks above
    // would pass on panels that had not changed.
    EXPECT_NE(w->outpan->colour(), QColor(0, 255, 0));

    // An answer that did not parse: the top byte is all ones.
    device([&](DeviceValues& d) { conditions(d, 0, 0, condDefault, 0); });
    w->handleMessage(frontp::pollDone, 30);
    EXPECT_EQ(w->statistics().statusFlags >> 24, 0xFFu);
    EXPECT_TRUE(w->statusText().endsWith(QStringLiteral("  IN: 11111111  OUT: 00000000")));
}

TEST_F(FrontpTest, ChartKeepsTheLast301Points) {
    device([](DeviceValues& d) {
        d.measVolt = 2.0;
        d.measCurr = 0.5;
    });
    // As the link does it: posted messages, handled by the window thread in order.
    for (int i = 0; i < 500; ++i) ctx.port->post(Wnd::Frontp, frontp::measurementReport, 101);
    // Posted messages are handled only while an event loop runs, which qWaitFor provides; a count
    // of 500 shows that the last one has been taken in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->statistics().stat.sampleCount == 500; }, 20000));
    for (int k = 0; k < FrontpChart::seriesCount; ++k) {
        QLineSeries* s = w->Chart1->series(k);
        // The numbering goes on from the demonstration: 101 + 500 = 601 points, of which the first
        // 300 are dropped, the 101 demonstration points among them.
        ASSERT_EQ(s->count(), 301);
        EXPECT_EQ(s->at(0).x(), 301.0);
        EXPECT_EQ(s->at(300).x(), 601.0);
    }
    // No demonstration point is left: every y is a measurement.
    for (const QPointF& p : w->Chart1->resistanceSeries1->points()) ASSERT_EQ(p.y(), 4.0);
    EXPECT_EQ(w->Chart1->powerSeries1->at(0).y(), 1.0);
    // Each axis scaled to its own series, from 0.
    const double largest[] = {2.0, 0.5, 1.0, 4.0};
    for (int k = 0; k < FrontpChart::seriesCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(w->Chart1->axis(k)->min(), 0.0);
        // The upper bound leaves room for rounding up to an even step but not for the scale of the
        // next larger series: current at 0.5 must stay below 0.75, well under power's 1.0.
        EXPECT_GE(w->Chart1->axis(k)->max(), largest[k]);
        EXPECT_LT(w->Chart1->axis(k)->max(), 1.5 * largest[k]);
    }
}

TEST_F(FrontpTest, PollDoneCountsButLeavesReadoutsAndChart) {
    measurement(3.0, 1.0);
    const QString readout = w->statv->text();
    const int points = w->Chart1->voltageSeries1->count();
    // Changed without a measurement report, so the 9 V can reach the statistics only through the
    // pollDone below.
    device([](DeviceValues& d) { d.measVolt = 9.0; });
    w->handleMessage(frontp::pollDone, 7);
    EXPECT_EQ(w->statv->text(), readout);
    EXPECT_EQ(w->Chart1->voltageSeries1->count(), points);
    EXPECT_EQ(w->spointsl->text(), QStringLiteral("2"));
    EXPECT_EQ(w->smaxv->text(), QStringLiteral("9.0000V"));
    EXPECT_EQ(w->statistics().log.sampleCount, 2);
}

TEST_F(FrontpTest, StatisticsAfterClear) {
    measurement(7.0, 2.0);
    QTest::mouseClick(w->clearststb, Qt::LeftButton);
    // The texts change with the next update only; the log set runs on.
    EXPECT_EQ(w->spointsl->text(), QStringLiteral("1"));
    EXPECT_EQ(w->statistics().log.sampleCount, 1);

    // The 7 V from before the clear must be gone from the shown set: the mean is (1 + 2 + 3) / 3 =
    // 2 V, and 0.2 A for the currents. The log set holds all four samples and keeps its maximum of
    // 7.
    for (double v : {1.0, 2.0, 3.0}) measurement(v, v / 10);
    EXPECT_EQ(w->smaxv->text(), QStringLiteral("3.0000V"));
    EXPECT_EQ(w->sminv->text(), QStringLiteral("1.0000V"));
    EXPECT_EQ(w->smeav->text(), QStringLiteral("2.0000V"));
    EXPECT_EQ(w->smeaa->text(), QStringLiteral("0.2000A"));
    EXPECT_EQ(w->spointsl->text(), QStringLiteral("3"));
    EXPECT_EQ(w->statistics().log.sampleCount, 4);
    EXPECT_EQ(w->statistics().log.maxVolt, 7.0);

    // Zeros only: maximum, minimum and mean all show 0.
    QTest::mouseClick(w->clearststb, Qt::LeftButton);
    // With every sample zero, a maximum or minimum stuck at a start value other than 0 would show
    // here.
    for (int i = 0; i < 2; ++i) measurement(0.0, 0.0);
    EXPECT_EQ(w->smaxv->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(w->sminv->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(w->smeav->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(w->spointsl->text(), QStringLiteral("2"));
}

TEST_F(FrontpTest, DoubleClickEmptiesTheChart) {
    const auto before = w->statistics().stat.sampleCount;
    QTest::mouseDClick(w->Chart1->viewport(), Qt::LeftButton);
    for (int k = 0; k < FrontpChart::seriesCount; ++k) EXPECT_EQ(w->Chart1->series(k)->count(), 0);
    EXPECT_EQ(w->statistics().stat.sampleCount, before);
    measurement(1.0, 1.0);
    for (int k = 0; k < FrontpChart::seriesCount; ++k) {
        ASSERT_EQ(w->Chart1->series(k)->count(), 1);
        // The numbering starts over once the chart is emptied, instead of going on at 102.
        EXPECT_EQ(w->Chart1->series(k)->at(0).x(), 1.0);
    }
}

TEST(FrontpChartScale, RoundStepsFromZero) {
    // The step is top / n. For 0.5 in at most 4 intervals each must cover 0.125 or more, which
    // rounds up to 0.2, and three of those reach 0.6. Likewise 61.3 in 10 gives steps of 10 up to
    // 70, and 1234 in 4 gives steps of 500 up to 1500. A largest value of zero or below gives an
    // axis up to 1 with the full number of intervals.
    struct {
        double largest;
        // The most intervals allowed; n is the number expected.
        int intervals;
        double top;
        int n;
    } cases[] = {{1.0, 10, 1.0, 10}, {0.999, 10, 1.0, 10}, {2.0, 4, 2.0, 4},      {0.5, 4, 0.6, 3},
                 {61.3, 10, 70.0, 7}, {0.0, 4, 1.0, 4},    {-3.0, 10, 1.0, 10},  {1234.0, 4, 1500.0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.largest);
        const AxisScale s = axisScale(c.largest, c.intervals);
        EXPECT_DOUBLE_EQ(s.top, c.top);
        EXPECT_GE(s.top, c.largest);
        EXPECT_LE(s.intervals, c.intervals);
        EXPECT_EQ(s.intervals, c.n);
    }
}
