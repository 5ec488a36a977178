// The front panel over a long run: readouts that show their whole text, set-point
// bars that answer the trough and the wheel, and a supply that gets the panel's
// set-points as soon as it is connected.

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include <functional>

#include "front_panel_fixture.h"
#include "comm_controls.h"
#include "front_panel_link_fixture.h"
#include "gui/widgets/panel_widgets.h"
#include "util/number_text.h"

namespace frontptest {
namespace {

using psu::ClickLabel;

TEST_F(FrontpTest, ReadoutsShowTheirWholeText) {
    // Read before any measurement, so this is the size the check after the loop wants back; the
    // short case has to stay last in the table for that.
    const int designPixels = control<ClickLabel>(w, QStringLiteral("statr"))->font().pixelSize();
    const struct {
        double volt, curr;
    } cases[] = {
        {65.0, 0.0006},     // R 108333.3
        {12345.6, 9876.5},  // V, I and P long
        {1.0, 1.0},         // short again: the design size comes back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.volt) + " V " + std::to_string(c.curr) + " A");
        measurement(c.volt, c.curr);
        // The expected values come from the same helpers for every label, so the loop checks what
        // the labels show and whether it fits, while the fixed "1.0000" after it pins one result.
        const psu::Reading r = psu::readingOf(c.volt, c.curr);
        const struct {
            ClickLabel* label;
            double value;
            QString unit;
        } readouts[] = {{control<ClickLabel>(w, QStringLiteral("statv")), r.volt, "V"},
                        {control<ClickLabel>(w, QStringLiteral("stata")), r.curr, "A"},
                        {control<ClickLabel>(w, QStringLiteral("statp")), r.power, "W"},
                        {control<ClickLabel>(w, QStringLiteral("statr")), r.resistance, QString(QChar(0x03A9))}};
        for (const auto& ro : readouts) {
            SCOPED_TRACE(ro.label->objectName().toStdString());
            EXPECT_EQ(ro.label->text(), QString::fromStdString(psu::formatReading(ro.value)) + ro.unit);
            // Measured with the font the label has now, so a smaller font passes; the text check
            // above keeps a label from passing by showing less.
            EXPECT_LE(QFontMetrics(ro.label->font()).horizontalAdvance(ro.label->text()),
                      ro.label->contentsRect().width());
        }
    }
    const ClickLabel* resistance = control<ClickLabel>(w, QStringLiteral("statr"));
    EXPECT_EQ(resistance->text(), QString("1.0000") + QChar(0x03A9));
    EXPECT_EQ(resistance->font().pixelSize(), designPixels);
}

TEST_F(FrontpTest, SetpointBarsAnswerTroughClicksAndTheWheel) {
    limitsKnown(70.0, 24.0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

    // The thumb is as small as with a page size of 0.
    for (const char* name : {"voltsb", "ampssb"}) {
        QScrollBar* bar = control<QScrollBar>(w, QString::fromLatin1(name));
        // A sibling of the real bar with the same geometry, range and value, so the thumb is the
        // only thing that could differ in the pictures. It lies over the real bar and goes at the
        // end of each pass, before the clicks below.
        QScrollBar plain(Qt::Horizontal, bar->parentWidget());
        plain.setGeometry(bar->geometry());
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(0);
        // Has to follow setRange(): a scroll bar clamps its value to the current range, and the
        // default one ends at 99.
        plain.setValue(bar->value());
        plain.show();
        EXPECT_EQ(bar->grab().toImage(), plain.grab().toImage()) << bar->objectName().toStdString();
    }

    const struct {
        const char* name;
        std::function<void(QScrollBar*)> act;
    } actions[] = {
        {"wheel",
         [](QScrollBar* bar) {
             const QPointF at(bar->width() / 2.0, bar->height() / 2.0);
             // One notch of the wheel, 120 units, sent straight to the bar; sendEvent() returns
             // only after the bar has handled it, so the checks can follow at once.
             QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(bar, &wheel);
         }},
        {"trough click",
         [](QScrollBar* bar) {
             // At 50, a set-point of 5.0, the thumb stands at about 7 % of 70.0 V or 21 % of 24.0
             // A, so a click at three quarters of the width lands in the trough.
             QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
         }},
        {"page step", [](QScrollBar* bar) { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
    };
    for (const auto& a : actions) {
        for (const bool voltage : {true, false}) {
            SCOPED_TRACE(std::string(a.name) + (voltage ? " voltsb" : " ampssb"));
            QScrollBar* bar = control<QScrollBar>(w, QString::fromLatin1(voltage ? "voltsb" : "ampssb"));
            QLineEdit* edit = control<QLineEdit>(w, QString::fromLatin1(voltage ? "volted" : "amped"));
            bar->setValue(50);  // set by the program as before: no step involved
            ASSERT_EQ(bar->value(), 50);
            // Cleared after setValue(), so that a queueSetpoints counted below can only come from
            // the action itself.
            comm.codes.clear();

            a.act(bar);
            EXPECT_NE(bar->value(), 50);
            const double setpoint = voltage ? ctx.dev->voltageSetpoint : ctx.dev->currentSetpoint;
            // The bar counts in tenths: a value of 57 means a set-point of 5.7.
            EXPECT_DOUBLE_EQ(setpoint, bar->value() / 10.0);
            EXPECT_EQ(edit->text(), QString::fromStdString(psu::formatFixed(setpoint, 0, 2)));
            EXPECT_GE(comm.count(tap::queueSetpoints), 1);
        }
    }
}

}  // namespace
}  // namespace frontptest

namespace {

class SetpointsAtConnectTest : public FrontpLinkFixture {
protected:
    // Counts the log lines that, after their first 14 characters, are exactly this sent command; a
    // line with anything more behind it does not count.
    int sentLogged(const QString& command) const {
        int n = 0;
        for (const QString& line : commtest::logView(comm)->toPlainText().split(QLatin1Char('\n')))
            if (line.mid(14) == QStringLiteral("SEND> ") + command) ++n;
        return n;
    }
    // Call it only while disconnected, since it toggles. The voltage bar's maximum, in tenths of a
    // volt (700 for 70.0 V), tells that the limits have reached the panel, so it must differ from
    // the expected one beforehand. False after 15 s.
    bool connectAndWaitForLimits(int voltMaximum) {
        frontPanel->toggleConnection();
        return QTest::qWaitFor(
            [&] {
                return frontptest::control<QScrollBar>(frontPanel, QStringLiteral("voltsb"))->maximum() == voltMaximum;
            },
            15000);
    }
};

TEST_F(SetpointsAtConnectTest, TheSupplyGetsTheSetpointsThePanelShowsOnce) {
    const std::string shown = "sour:volt 6.00;sour:curr 5.00;output 0";
    ASSERT_TRUE(connectAndWaitForLimits(700));
    ASSERT_TRUE(sim.waitForLine(shown, std::chrono::seconds(15)));
    // After the handshake, before anything the user does; the polls go on.
    EXPECT_GT(lineIndex(shown), lineIndex("sour:curr:max?"));
    const auto polls = [&] {
        int n = 0;
        for (const auto& l : sim.lines()) n += l.rfind("meas:volt?;", 0) == 0;
        return n;
    };
    // Three more polls give a repeated sending time to show up; counting right after the first
    // arrival would prove nothing about "once".
    const int pollsBefore = polls();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls() >= pollsBefore + 3; }, 15000));
    EXPECT_EQ(countLine(shown), 1);
    EXPECT_EQ(sentLogged(QString::fromStdString(shown)), 1);
    EXPECT_TRUE(errors.empty());

    // A supply whose maximum lies below the panel's set-point: the bar clamps
    // and that change is what the supply gets, once.
    frontPanel->toggleConnection();
    // The old connection's threads must have ended before the port changes and the next toggle
    // connects; events are processed meanwhile so that the panel's own thread keeps working.
    ASSERT_TRUE(ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); }));
    psutest::SimProcess low({"--vmax", "5"});
    commtest::portEdit(comm)->setText(QString::fromStdString(low.portText()));
    // The bar stood at 60 for 6.00 V and is cut to the new maximum of 50, hence 5.00; the current
    // stays. The text differs from the first command, so the log count below is not mixed with the
    // first connection.
    const std::string clamped = "sour:volt 5.00;sour:curr 5.00;output 0";
    ASSERT_TRUE(connectAndWaitForLimits(50));
    ASSERT_TRUE(low.waitForLine(clamped, std::chrono::seconds(15)));
    EXPECT_EQ(sentLogged(QString::fromStdString(clamped)), 1);
}

}  // namespace
