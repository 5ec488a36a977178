// Readouts and set-point entry of the front panel.

#include <QLineEdit>
#include <QLineSeries>
#include <QScrollBar>
#include <QTest>

#include "front_panel_fixture.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/widgets/panel_widgets.h"

using namespace psu;
using frontptest::FrontpTest;

namespace {

// One typed entry and the state it must leave behind. Both sides share the same rules, so a single
// table serves them. In the rows below the outcome turns on whether the bar moves: a move writes
// the bar's value back over the typed one, and no move leaves the typed value standing.
struct EntryCase {
    const char* name;
    bool current;  // the current side instead of the voltage side
    // In tenths of a volt or ampere, so 60 means 6.0.
    int barBefore;
    const char* typed;
    int barAfter;
    // Follows the bar if it moved: 12.34 puts the bar at 123, which gives 12.3. If the bar stays
    // put the typed digits survive: 6.05 also truncates to 60, so 6.05 is kept.
    double setpointAfter;
    const char* editAfter;
    // One send for the entry itself and a second when the bar moves with it.
    int setpointSends;  // WM_PSUCOMF 101
};

// Limits 60 V / 24 A: the bars end at 600 and 240.
const EntryCase entryCases[] = {
    {"moves the bar and truncates", false, 60, "12.34", 123, 12.3, "12.30", 2},
    {"below 110 % passes, the bar clamps", false, 60, "65", 600, 60.0, "60.00", 2},
    {"below 110 % at the maximum stays", false, 600, "65", 600, 65.0, "65", 1},
    {"above 110 % takes the maximum", false, 60, "70", 600, 60.0, "60.00", 2},
    {"same position keeps every digit", false, 60, "6.05", 60, 6.05, "6.05", 1},
    {"negative at 0 stays negative", false, 0, "-5", 0, -5.0, "-5", 1},
    {"negative moves the bar to 0", false, 30, "-5", 0, 0.0, "0.00", 2},
    {"exponent", false, 60, "1.5e1", 150, 15.0, "15.00", 2},
    {"current side above 110 %", true, 50, "30", 240, 24.0, "24.00", 2},
};

}  // namespace

// With a 60 V limit the 110 % mark is 66 V: 65 passes and 70 is replaced by 60. On the current
// side the mark is 26.4 A, so 30 becomes 24. The cases run on one window, so each pass must put
// its own starting state in place.
TEST_F(FrontpTest, SetpointEntryByEnter) {
    for (const EntryCase& c : entryCases) {
        SCOPED_TRACE(c.name);
        limitsKnown(60.0, 24.0);
        QLineEdit* edit = c.current ? frontptest::control<QLineEdit>(w, QStringLiteral("amped"))
                                    : frontptest::control<QLineEdit>(w, QStringLiteral("volted"));
        QScrollBar* bar = c.current ? frontptest::control<QScrollBar>(w, QStringLiteral("ampssb"))
                                    : frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"));
        // A reference to the live atomic, not a copy: the checks below must read the value as it
        // is after Enter.
        std::atomic<double>& setpoint = c.current ? ctx.dev->currentSetpoint : ctx.dev->voltageSetpoint;
        // Must come before the two clears: a bar that moves rewrites the edit and queues a send of
        // its own, which would otherwise spoil the typed text and the count.
        bar->setValue(c.barBefore);
        edit->clear();
        comm.codes.clear();

        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_Return);

        EXPECT_EQ(bar->value(), c.barAfter);
        EXPECT_DOUBLE_EQ(setpoint, c.setpointAfter);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.editAfter));
        EXPECT_EQ(comm.count(tap::queueSetpoints), c.setpointSends);
        // Together with the count above, this proves that no other code was sent.
        EXPECT_EQ(comm.codes.size(), static_cast<size_t>(c.setpointSends));
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(FrontpTest, SetpointBeforeLimitsAreKnownFallsToZero) {
    // maxVoltage is 0 until the link has read it: any positive value becomes 0.
    frontptest::control<QLineEdit>(w, QStringLiteral("volted"))->clear();
    QTest::keyClicks(frontptest::control<QLineEdit>(w, QStringLiteral("volted")), QStringLiteral("12"));
    // The keypad's Enter here, Return in the other tests: both apply the entry.
    QTest::keyClick(frontptest::control<QLineEdit>(w, QStringLiteral("volted")), Qt::Key_Enter);
    // The bar still has its wide range, so the 0 below comes from the check of the entry against
    // maxVoltage, not from the bar clamping 120.
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->maximum(), 900);
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->value(), 0);
    EXPECT_DOUBLE_EQ(ctx.dev->voltageSetpoint, 0.0);
    EXPECT_EQ(frontptest::control<QLineEdit>(w, QStringLiteral("volted"))->text(), QStringLiteral("0.00"));
}

// A text that is no number must leave the set-point, the bar and the edit as they were, and send
// nothing.
TEST_F(FrontpTest, InvalidSetpointIsReportedAndChangesNothing) {
    limitsKnown(60.0, 24.0);
    const char* texts[] = {"", "1e", "-", "."};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->setValue(60);
        // Set directly rather than typed, so the text, the empty one included, replaces what the
        // bar put there without passing through key presses.
        frontptest::control<QLineEdit>(w, QStringLiteral("volted"))->setText(QString::fromLatin1(text));
        errors.clear();
        comm.codes.clear();
        QTest::keyClick(frontptest::control<QLineEdit>(w, QStringLiteral("volted")), Qt::Key_Return);
        // Fatal on a mismatch, because the next line indexes the first error.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], QStringLiteral("\"%1\" is an invalid float").arg(QString::fromLatin1(text)));
        EXPECT_DOUBLE_EQ(ctx.dev->voltageSetpoint, 6.0);
        EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->value(), 60);
        EXPECT_EQ(frontptest::control<QLineEdit>(w, QStringLiteral("volted"))->text(), QString::fromLatin1(text));
        EXPECT_TRUE(comm.codes.empty());
    }
}

// The comma turns into a decimal point, x and q are dropped, and E and the minus sign get in. A
// half-finished number such as "1.5E-" is allowed while typing; parsing waits for Enter.
TEST_F(FrontpTest, SetpointEditTakesOnlyNumberCharacters) {
    frontptest::control<QLineEdit>(w, QStringLiteral("volted"))->clear();
    QTest::keyClicks(frontptest::control<QLineEdit>(w, QStringLiteral("volted")), QStringLiteral("1,5xE-2q"));
    EXPECT_EQ(frontptest::control<QLineEdit>(w, QStringLiteral("volted"))->text(), QStringLiteral("1.5E-2"));
    // Editing keys have to get past the character filter too.
    QTest::keyClick(frontptest::control<QLineEdit>(w, QStringLiteral("volted")), Qt::Key_Backspace);
    EXPECT_EQ(frontptest::control<QLineEdit>(w, QStringLiteral("volted"))->text(), QStringLiteral("1.5E-"));
    EXPECT_TRUE(comm.codes.empty());
}

// The bar drives the set-point at a tenth of its position, 123 giving 12.3, and rewrites the edit
// with two decimals.
TEST_F(FrontpTest, ScrollBarSetsSetpoint) {
    frontptest::control<QScrollBar>(w, QStringLiteral("ampssb"))->setValue(123);
    EXPECT_DOUBLE_EQ(ctx.dev->currentSetpoint, 12.3);
    EXPECT_EQ(frontptest::control<QLineEdit>(w, QStringLiteral("amped"))->text(), QStringLiteral("12.30"));
    EXPECT_EQ(comm.count(tap::queueSetpoints), 1);
}

TEST_F(FrontpTest, LimitsSetTheBarMaximums) {
    // Bars at 60 and 50 after the window was shown.
    limitsKnown(60.05, 3.0);
    // Ten times 60.05 is 600.5, and the half step is dropped.
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->maximum(), 600);
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("ampssb"))->maximum(), 30);
    // The current bar lay above its new maximum: clamped, and the set-point follows.
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("ampssb"))->value(), 30);
    EXPECT_DOUBLE_EQ(ctx.dev->currentSetpoint, 3.0);
    EXPECT_EQ(frontptest::control<QLineEdit>(w, QStringLiteral("amped"))->text(), QStringLiteral("3.00"));
    // The voltage bar at 60 lies within its new range and does not move, so the one send belongs
    // to the current bar.
    EXPECT_EQ(comm.count(tap::queueSetpoints), 1);

    // Limits that did not parse: the bars stop at 0 rather than going negative.
    limitsKnown(limitDefault, limitDefault);
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->minimum(), 0);
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->maximum(), 0);
    // A maximum of 0 pushes the bar from 60 down to 0, and the set-point goes with it.
    EXPECT_DOUBLE_EQ(ctx.dev->voltageSetpoint, 0.0);
}

// Power and resistance are derived from the pair: 12.5 V and 0.25 A give 3.125 W and 50 ohms. The
// texts carry five digits in all, so decimals give way as the whole part grows, as in 1200.0W.
// Negative and default measurements read as zero, and so does the resistance at zero current,
// where the division has no result.
TEST_F(FrontpTest, ReadoutTexts) {
    struct Case {
        double volt, curr;
        const char *v, *a, *p, *r;
    } cases[] = {
        {12.5, 0.25, "12.500V", "0.2500A", "3.1250W", "50.000\u03A9"},
        {5.0, 0.0, "5.0000V", "0.0000A", "0.0000W", "0.0000\u03A9"},
        {-3.0, 2.0, "0.0000V", "2.0000A", "0.0000W", "0.0000\u03A9"},
        {measDefault, measDefault, "0.0000V", "0.0000A", "0.0000W", "0.0000\u03A9"},
        {60.0, 20.0, "60.000V", "20.000A", "1200.0W", "3.0000\u03A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        measurement(c.volt, c.curr);
        EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv"))->text(), QString::fromUtf8(c.v));
        EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("stata"))->text(), QString::fromUtf8(c.a));
        EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statp"))->text(), QString::fromUtf8(c.p));
        // The ohm sign lies outside Latin-1, so these texts are decoded as UTF-8.
        EXPECT_EQ(frontptest::control<psu::ClickLabel>(w, QStringLiteral("statr"))->text(), QString::fromUtf8(c.r));
    }
}

// The last row is a second label for the voltage series, so that series is toggled in two passes.
TEST_F(FrontpTest, ReadoutClickTogglesItsSeries) {
    struct {
        ClickLabel* readout;
        int series;
    } cases[] = {{frontptest::control<psu::ClickLabel>(w, QStringLiteral("statv")), MeasurementChart::voltageIndex},
                 {frontptest::control<psu::ClickLabel>(w, QStringLiteral("stata")), MeasurementChart::currentIndex},
                 {frontptest::control<psu::ClickLabel>(w, QStringLiteral("statp")), MeasurementChart::powerIndex},
                 {frontptest::control<psu::ClickLabel>(w, QStringLiteral("statr")), MeasurementChart::resistanceIndex},
                 {frontptest::control<psu::ClickLabel>(w, QStringLiteral("smeaa")), MeasurementChart::voltageIndex}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readout->objectName().toStdString());
        QLineSeries* s = frontptest::chart(w)->series(c.series);
        // Holds for the repeated voltage series only because each pass ends by showing its series
        // again.
        ASSERT_TRUE(s->isVisible());
        QTest::mouseClick(c.readout, Qt::LeftButton);
        EXPECT_FALSE(s->isVisible());
        for (int k = 0; k < MeasurementChart::seriesCount; ++k) {
            if (k != c.series) {
                EXPECT_TRUE(frontptest::chart(w)->series(k)->isVisible());
            }
        }
        // A hidden series keeps receiving points.
        const auto before = frontptest::chart(w)->points(c.series).size();
        // One measurement adds one point, whether the line is drawn or not.
        measurement(1.0, 1.0);
        EXPECT_EQ(frontptest::chart(w)->points(c.series).size(), before + 1);
        QTest::mouseClick(c.readout, Qt::LeftButton);
        EXPECT_TRUE(s->isVisible());
    }
}

// Leaving an edit discards what was typed and shows the set-point again, without parsing it. The
// cases build on each other: the Enter case puts 6.05 V in force, which the last case and the
// final part below rely on.
TEST_F(FrontpTest, SetpointEditLeftWithoutEnterShowsTheSetpointInForce) {
    limitsKnown(60.0, 24.0);
    w->activateWindow();
    // Qt gives a widget keyboard focus only in the active window, so the focus checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto* volted = frontptest::control<QLineEdit>(w, QStringLiteral("volted"));
    auto* amped = frontptest::control<QLineEdit>(w, QStringLiteral("amped"));
    auto* voltsb = frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"));
    voltsb->setValue(60);  // 6.00 V in force

    struct Case {
        const char* name;
        QLineEdit* edit;
        const char* typed;
        bool enter;  // Enter before leaving
        std::function<void()> leave;
        // For the Enter case this is 6.05 although the bar stands at 60, so the text has to come
        // from the set-point and not from the bar.
        const char* shownAfter;  // the edit once focus has gone
        double voltageAfter;
    };
    const Case cases[] = {
        {"Tab away", volted, "12.34", false, [&] { QTest::keyClick(volted, Qt::Key_Tab); }, "6.00", 6.0},
        {"Shift+Tab away", volted, "7", false, [&] { QTest::keyClick(volted, Qt::Key_Backtab); }, "6.00", 6.0},
        {"a click elsewhere", volted, "9.9", false, [&] { amped->setFocus(Qt::MouseFocusReason); }, "6.00", 6.0},
        {"a bad text", volted, "-", false, [&] { amped->setFocus(Qt::MouseFocusReason); }, "6.00", 6.0},
        {"Enter, then away: the applied value", volted, "6.05", true, [&] { amped->setFocus(Qt::MouseFocusReason); },
         "6.05", 6.05},
        {"the current edit", amped, "3", false, [&] { volted->setFocus(Qt::TabFocusReason); }, "5.00", 6.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.edit->hasFocus());
        c.edit->clear();
        QTest::keyClicks(c.edit, QString::fromLatin1(c.typed));
        if (c.enter) QTest::keyClick(c.edit, Qt::Key_Return);
        // Cleared after Enter, which sends by itself, so that what is left comes from the leaving
        // alone.
        comm.codes.clear();
        c.leave();
        EXPECT_FALSE(c.edit->hasFocus());
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.shownAfter));
        EXPECT_DOUBLE_EQ(ctx.dev->voltageSetpoint, c.voltageAfter);
        EXPECT_DOUBLE_EQ(ctx.dev->currentSetpoint, 5.0);
        // Leaving sends nothing: only Enter applies.
        EXPECT_TRUE(comm.codes.empty());
    }
    // The lone "-" was never entered, so it raises no report, unlike the same text followed by
    // Enter.
    EXPECT_TRUE(errors.empty());

    // Another window taking the focus leaves the typing to be finished.
    volted->setFocus(Qt::MouseFocusReason);
    // Moves the cursor to the end without selecting, so the 1 is appended to 6.05 instead of
    // replacing it.
    volted->end(false);
    QTest::keyClicks(volted, QStringLiteral("1"));
    // Without a parent this is a window of its own, so the edit loses focus through a window
    // change rather than to another widget.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Still the unfinished typing; a reset to the set-point would read 6.05.
    EXPECT_EQ(volted->text(), QStringLiteral("6.051"));
}
