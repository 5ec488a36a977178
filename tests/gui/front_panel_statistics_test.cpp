// Statistics, status line, output indicator and chart of the front panel.

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

#include "front_panel_fixture.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/widgets/panel_widgets.h"

using namespace psu;
using frontptest::FrontpTest;

namespace {

// Checks how a pass of device values reaches the panel: a test writes values into the device
// record, lets a pass run through showPass, the measurement helper or the link's queued reports,
// and reads back label texts, chart points and the session's statistics. The first argument of
// showPass picks the path: true for a measurement report, false for a poll, which adds to the
// statistics but leaves readouts and chart alone. Two event filters count paints and layout
// requests; these events come later through the event loop, so the tests let it run before they
// read a count.
void conditions(ThreadValues& d, int prot, int shut, int uinp, int uout) {
    d.protectionCondition = prot;
    d.shutdownCondition = shut;
    d.inputCondition = uinp;
    d.sentUserOutputs = uout;
}

}  // namespace

TEST_F(FrontpTest, StartShowsZerosAndDemonstrationPoints) {
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv"))->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statr"))->text(), QStringLiteral("0.0000\u03A9"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("spointsl"))->text(), QStringLiteral("0"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("smaxv"))->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(ctx.session->statistics().stat.sampleCount(), 0);
    EXPECT_EQ(ctx.session->statistics().log.sampleCount(), 0);
    for (int k = 0; k < MeasurementChart::seriesCount; ++k) {
        const QList<QPointF>& points = frontptest::chart(w)->points(k);
        ASSERT_EQ(points.size(), 101);
        // x numbers the points from 1, so index i holds x = i + 1 and the last of 101 points has x
        // = 101. Later readings carry this numbering on.
        EXPECT_EQ(points.first().x(), 1.0);
        EXPECT_EQ(points.last().x(), 101.0);
    }
    // Index 15 gives sin(15 / 10). The resistance curve reaches sin(2.0) at index 24, so it does
    // not repeat the voltage curve.
    EXPECT_DOUBLE_EQ(frontptest::chart(w)->points(MeasurementChart::voltageIndex).at(15).y(), std::sin(1.5));
    EXPECT_DOUBLE_EQ(frontptest::chart(w)->points(MeasurementChart::resistanceIndex).at(24).y(), std::sin(2.0));
    EXPECT_FALSE(frontptest::chart(w)->pointAxis()->isVisible());
}

TEST_F(FrontpTest, StatusLineLatchesConditionBits) {
    device([&](ThreadValues& d) { conditions(d, 0, 8, 5, 3); });
    w->showPass(true, 120);
    // The third number is the latch in hex: 5 << 24 for the input, 3 << 16 for the outputs and 8
    // for the shutdown make 5030008. IN and OUT show the values of this pass in binary, 5 as
    // 00000101 and 3 as 00000011.
    EXPECT_EQ(w->statusText(), QStringLiteral(" 0  8  5030008\t  IN: 00000101  OUT: 00000011"));
    EXPECT_EQ(frontptest::control<psu::CaptionPanel>(w, QStringLiteral("outpan"))->colour(), QColor(0, 255, 0));
    EXPECT_EQ(frontptest::outputIndicator(w)->colour(), QColor(0, 255, 0));

    // All zero: the latch keeps its bits, the panels go back to the default colour.
    device([&](ThreadValues& d) { conditions(d, 0, 0, 0, 0); });
    w->showPass(false, 30);
    EXPECT_EQ(w->statusText(), QStringLiteral(" 0  0  5030008\t  IN: 00000000  OUT: 00000000"));
    // The default is no fixed colour: the panel takes the window colour of its parent's palette,
    // which depends on the style, so the test asks the palette.
    EXPECT_EQ(frontptest::control<psu::CaptionPanel>(w, QStringLiteral("outpan"))->colour(),
              frontptest::control<psu::CaptionPanel>(w, QStringLiteral("outpan"))
                  ->parentWidget()
                  ->palette()
                  .color(QPalette::Window));
    EXPECT_EQ(frontptest::outputIndicator(w)->colour(),
              frontptest::outputIndicator(w)->parentWidget()->palette().color(QPalette::Window));
    EXPECT_NE(frontptest::control<psu::CaptionPanel>(w, QStringLiteral("outpan"))->colour(), QColor(0, 255, 0));

    // An answer that did not parse: the top byte is all ones.
    device([&](ThreadValues& d) { conditions(d, 0, 0, condDefault, 0); });
    w->showPass(false, 30);
    // The input byte is latched by OR: 05 from the first pass and FF from this one give FF. The
    // shift leaves just that byte.
    EXPECT_EQ(ctx.session->statistics().statusFlags >> 24, 0xFFu);
    EXPECT_TRUE(w->statusText().endsWith(QStringLiteral("  IN: 11111111  OUT: 00000000")));
}

TEST_F(FrontpTest, ChartKeepsTheLast301Points) {
    device([](ThreadValues& d) {
        d.measuredVoltage = 2.0;
        d.measuredCurrent = 0.5;
    });
    // As the link does it: queued reports, handled by the session in order.
    const auto link = ctx.session->linkReports();
    // The demonstration points end at x = 101, so 500 readings carry the numbering to 601. The
    // last 301 points stay, and 601 - 301 + 1 = 301 is the first x left.
    for (int i = 0; i < 500; ++i) link->measurementsReady(101);
    // The loop above only queues the reports; the session handles them while qWaitFor runs the
    // event loop. The sample count tells when the last one is through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.session->statistics().stat.sampleCount() == 500; }, 20000));
    for (int k = 0; k < MeasurementChart::seriesCount; ++k) {
        const QList<QPointF>& points = frontptest::chart(w)->points(k);
        ASSERT_EQ(points.size(), 301);
        EXPECT_EQ(points.first().x(), 301.0);
        EXPECT_EQ(points.last().x(), 601.0);
    }
    // Drawn across the whole width: the hidden point axis spans the 301 places.
    EXPECT_EQ(frontptest::chart(w)->pointAxis()->min(), 1.0);
    // The axis counts places, not point numbers: it stays at 1 to 301 while the points' own x runs
    // from 301 to 601.
    EXPECT_EQ(frontptest::chart(w)->pointAxis()->max(), 301.0);
    // No demonstration point is left: every y is a measurement.
    for (const QPointF& p : frontptest::chart(w)->points(MeasurementChart::resistanceIndex)) ASSERT_EQ(p.y(), 4.0);
    EXPECT_EQ(frontptest::chart(w)->points(MeasurementChart::powerIndex).at(0).y(), 1.0);
    // Each axis scaled to its own series, from 0.
    const double largest[] = {2.0, 0.5, 1.0, 4.0};
    // largest is indexed by series number, so its order has to match the chart's: voltage,
    // current, power, resistance.
    for (int k = 0; k < MeasurementChart::seriesCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(frontptest::chart(w)->axis(k)->min(), 0.0);
        EXPECT_GE(frontptest::chart(w)->axis(k)->max(), largest[k]);
        // The upper bound fails an axis far too tall for its curve but leaves room for rounding
        // up: 0.5 may become 0.6, as in the scale test below, and stays under 0.75.
        EXPECT_LT(frontptest::chart(w)->axis(k)->max(), 1.5 * largest[k]);
    }
}

TEST_F(FrontpTest, PollDoneCountsButLeavesReadoutsAndChart) {
    measurement(3.0, 1.0);
    const QString readout = frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv"))->text();
    const auto points = frontptest::chart(w)->points(MeasurementChart::voltageIndex).size();
    device([](ThreadValues& d) { d.measuredVoltage = 9.0; });
    w->showPass(false, 7);
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv"))->text(), readout);
    EXPECT_EQ(frontptest::chart(w)->points(MeasurementChart::voltageIndex).size(), points);
    // One sample from the measurement and one from the poll make 2. The poll's 9.0 V counts for
    // the maximum although the voltage readout keeps its old text.
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("spointsl"))->text(), QStringLiteral("2"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("smaxv"))->text(), QStringLiteral("9.0000V"));
    EXPECT_EQ(ctx.session->statistics().log.sampleCount(), 2);
}

TEST_F(FrontpTest, StatisticsAfterClear) {
    measurement(7.0, 2.0);
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("clearststb")), Qt::LeftButton);
    // The texts change with the next update only; the log set runs on.
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("spointsl"))->text(), QStringLiteral("1"));
    EXPECT_EQ(ctx.session->statistics().log.sampleCount(), 1);

    // The means are (1 + 2 + 3) / 3 = 2 V and (0.1 + 0.2 + 0.3) / 3 = 0.2 A. The 7 V from before
    // the clear would lift the voltage mean to 3.25, so the texts also show that this set started
    // afresh.
    for (double v : {1.0, 2.0, 3.0}) measurement(v, v / 10);
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("smaxv"))->text(), QStringLiteral("3.0000V"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("sminv"))->text(), QStringLiteral("1.0000V"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("smeav"))->text(), QStringLiteral("2.0000V"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("smeaa"))->text(), QStringLiteral("0.2000A"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("spointsl"))->text(), QStringLiteral("3"));
    EXPECT_EQ(ctx.session->statistics().log.sampleCount(), 4);
    EXPECT_EQ(ctx.session->statistics().log.volt.max, 7.0);

    // Zeros only: maximum, minimum and mean all show 0.
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("clearststb")), Qt::LeftButton);
    // A reading of 0 must count as maximum and minimum like any other, and the 3.0000V and 1.0000V
    // of the set before have to go.
    for (int i = 0; i < 2; ++i) measurement(0.0, 0.0);
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("smaxv"))->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("sminv"))->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("smeav"))->text(), QStringLiteral("0.0000V"));
    EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("spointsl"))->text(), QStringLiteral("2"));
}

TEST_F(FrontpTest, DoubleClickEmptiesTheChart) {
    const auto before = ctx.session->statistics().stat.sampleCount();
    // The click goes to the viewport because a scroll area gets its mouse events there, not on the
    // outer widget.
    QTest::mouseDClick(frontptest::chart(w)->viewport(), Qt::LeftButton);
    for (int k = 0; k < MeasurementChart::seriesCount; ++k) EXPECT_TRUE(frontptest::chart(w)->points(k).isEmpty());
    EXPECT_EQ(ctx.session->statistics().stat.sampleCount(), before);
    measurement(1.0, 1.0);
    for (int k = 0; k < MeasurementChart::seriesCount; ++k) {
        ASSERT_EQ(frontptest::chart(w)->points(k).size(), 1);
        // Numbering starts again at 1 once the chart was emptied; it does not go on after 101.
        EXPECT_EQ(frontptest::chart(w)->points(k).at(0).x(), 1.0);
    }
}

// The top is a whole number of round steps that covers the largest value within the allowed
// intervals. 61.3 over 10 needs steps of at least 6.13, so the step is 10 and 7 of them reach 70;
// 1234 over 4 needs 308.5, so 3 steps of 500 reach 1500. Zero and negative values fall back to a
// top of 1 with all intervals used.
TEST(FrontpChartScale, RoundStepsFromZero) {
    struct {
        double largest;
        int intervals;
        double top;
        int n;
    } cases[] = {{1.0, 10, 1.0, 10},  {0.999, 10, 1.0, 10}, {2.0, 4, 2.0, 4},    {0.5, 4, 0.6, 3},
                 {61.3, 10, 70.0, 7}, {0.0, 4, 1.0, 4},     {-3.0, 10, 1.0, 10}, {1234.0, 4, 1500.0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.largest);
        const AxisScale s = axisScale(c.largest, c.intervals);
        EXPECT_DOUBLE_EQ(s.top, c.top);
        EXPECT_GE(s.top, c.largest);
        EXPECT_LE(s.intervals, c.intervals);
        EXPECT_EQ(s.intervals, c.n);
    }
}

namespace {

// Counts the paint events a widget gets.
class PaintCount : public QObject {
public:
    // Counting begins here, so build the counter once paints that should not count are through. Qt
    // takes the filter off when the counter is destroyed.
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

TEST_F(FrontpTest, AReadoutWhoseTextStaysIsNotRepainted) {
    auto* volts = frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv"));
    auto* amps = frontptest::control<psu::ClickLabel>(w, QStringLiteral("stata"));
    PaintCount voltPaints(volts), ampPaints(amps);
    measurement(3.0, 1.0);
    // The first reading changes both texts. A paint is awaited before the counters go back to 0,
    // so that it is not counted against the second reading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ampPaints.paints > 0; }, 10000));
    voltPaints.paints = ampPaints.paints = 0;
    // Same voltage, new current: the current readout's repaint shows that a
    // paint has happened, and the voltage readout had no part in it.
    measurement(3.0, 2.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ampPaints.paints > 0; }, 10000));
    EXPECT_EQ(voltPaints.paints, 0);
    EXPECT_EQ(volts->text(), QStringLiteral("3.0000V"));
    EXPECT_EQ(amps->text(), QStringLiteral("2.0000A"));
}

TEST_F(FrontpTest, AChartNobodyCanSeeIsDrawnWhenItIsSeenAgain) {
    struct Case {
        const char* name;
        std::function<void()> conceal;
        std::function<void()> reveal;
    };
    const Case cases[] = {
        {"minimised", [&] { w->showMinimized(); }, [&] { w->showNormal(); }},
        {"hidden", [&] { w->hide(); }, [&] { w->show(); }},
    };
    QValueAxis* voltAxis = frontptest::chart(w)->axis(MeasurementChart::voltageIndex);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case would otherwise begin with the 8 V scale of the first. With a single
        // reading of 1.0 the axis top is exactly 1.0, the old scale that the checks below look
        // for.
        frontptest::chart(w)->clearPoints();
        measurement(1.0, 1.0);
        ASSERT_EQ(voltAxis->max(), 1.0);
        c.conceal();
        QCoreApplication::processEvents();
        PaintCount chartPaints(frontptest::chart(w)->viewport());
        const auto before = frontptest::chart(w)->points(MeasurementChart::voltageIndex).size();
        for (int i = 0; i < 5; ++i) measurement(8.0, 1.0);
        QCoreApplication::processEvents();
        // Every point is kept, none is drawn: the axes still show the old scale.
        EXPECT_EQ(frontptest::chart(w)->points(MeasurementChart::voltageIndex).size(), before + 5);
        EXPECT_EQ(voltAxis->max(), 1.0);
        EXPECT_EQ(chartPaints.paints, 0);
        c.reveal();
        // Points that came in while the window was out of sight set the scale only now. Readings
        // of 8 V need a top of at least 8; rounding may put it higher.
        ASSERT_TRUE(QTest::qWaitFor([&] { return voltAxis->max() >= 8.0; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chartPaints.paints > 0; }, 10000));
    }
}

TEST_F(FrontpTest, EachReadingPaintsItsReadoutWhole) {
    // A readout is opaque: it must lay its own background down, or the readings
    // before show through the new one. Painted over green, no green may remain.
    const QRgb underneath = qRgb(0, 255, 0);
    for (double volt : {1.0, 23.4567}) {
        measurement(volt, volt / 10);
        for (const char* name : {"statv", "stata", "statp", "statr"}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(volt));
            auto* readout = frontptest::control<QLabel>(w, QString::fromLatin1(name));
            // RGB32 pixels read back with full alpha, as qRgb gives, so the comparison with
            // underneath is exact.
            QImage image(readout->size(), QImage::Format_RGB32);
            image.fill(underneath);
            readout->render(&image);
            int left = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) left += image.pixel(x, y) == underneath;
            EXPECT_EQ(left, 0);
        }
    }
}

namespace {

// Counts the layout requests that reach a widget.
struct LayoutRequests : QObject {
    explicit LayoutRequests(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

TEST_F(FrontpTest, NewReadingsStatusAndMenuTextsAskForNoNewLayout) {
    // A new layout of the window for every reading or tick would cost far more
    // than the repaint of the text itself. The tick stands still: the run time
    // in the menu bar lays the window out whenever its text changes, by design.
    frontptest::control<QTimer>(w, QStringLiteral("Timer1"))->stop();
    measurement(3.0, 1.0);
    w->showPass(false, 7);
    // The layouts that showing the window started are done first.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // A label whose size hint changes sends the layout request to its parent, so the watchers sit
    // on the containers and not on the labels.
    LayoutRequests voltPanel(frontptest::control<QWidget>(w, QStringLiteral("panelv")));
    LayoutRequests powerPanel(frontptest::control<QWidget>(w, QStringLiteral("panelp")));
    LayoutRequests corner(frontptest::control<QWidget>(w, QStringLiteral("rightmenu")));
    LayoutRequests statusBar(w->statusBar());
    LayoutRequests window(w.get());
    measurement(4.25, 1.5);
    w->showPass(false, 12);
    frontptest::dateTimeLabel(w)->setTextKeepingSize(QStringLiteral("23:59:59  31. 12."));
    w->setStatusText(QStringLiteral("Status flag: 4294967295, a line much wider than the one before"));
    // Layout requests are posted, and handling one can post another further up, so the loop runs
    // twice before the counts are read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The texts did change; without this check a window that dropped them would also pass with no
    // requests.
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("statv"))->text(), QStringLiteral("4.2500V"));
    EXPECT_EQ(frontptest::linkStatusLabel(w)->text(), QStringLiteral(" 12 ms"));
    EXPECT_EQ(voltPanel.count, 0);
    EXPECT_EQ(powerPanel.count, 0);
    EXPECT_EQ(corner.count, 0);
    EXPECT_EQ(statusBar.count, 0);
    EXPECT_EQ(window.count, 0);

    // The status line fills its part of the bar; a line too long for it is cut
    // off and keeps the window at its width.
    auto* statusLine = frontptest::control<QLabel>(w, QStringLiteral("frontstbText"));
    EXPECT_GT(statusLine->width(), w->statusBar()->width() / 2);
    const int windowWidth = w->width();
    // That makes 312 characters, far more than the bar can show. The label still returns the full
    // text while it displays what fits.
    const QString tooLong = QStringLiteral("Send error: ") + QString(300, QLatin1Char('x'));
    w->setStatusText(tooLong);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->statusText(), tooLong);
    EXPECT_EQ(w->width(), windowWidth);
    EXPECT_EQ(statusBar.count, 0);

    // A text longer than any the label was made for still shows whole.
    const QString longText = QStringLiteral("%1 ms").arg(2147483647);
    // Ten digits, the largest 32-bit int. Here the label does have to grow, which takes a layout,
    // hence the wait until its width reaches the size hint.
    frontptest::linkStatusLabel(w)->setTextKeepingSize(longText);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frontptest::linkStatusLabel(w)->width() >= frontptest::linkStatusLabel(w)->sizeHint().width(); },
        5000))
        << frontptest::linkStatusLabel(w)->width() << " < " << frontptest::linkStatusLabel(w)->sizeHint().width();
    EXPECT_EQ(frontptest::linkStatusLabel(w)->text(), longText);
}
