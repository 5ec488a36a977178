// Manual output mode of the front panel; the queued commands reach the
// simulated supply through the real communication window and client thread.

#include <QTemporaryDir>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "front_panel_fixture.h"
#include "gui/comm/comm_window.h"
#include "gui/widgets/panel_widgets.h"
#include "front_panel_link_fixture.h"
#include "support/sim_process.h"

using namespace psu;
using frontptest::FrontpTest;

// Follows the enabling box both ways. It opens and closes the group of manual controls, but only
// checking it queues a command, and neither way presses a line or the output button.
TEST_F(FrontpTest, EnablingManualModeSendsTheLinesAtOnce) {
    EXPECT_FALSE(frontptest::control<QGroupBox>(w, QStringLiteral("manualcb"))->isEnabled());
    frontptest::pageTabs(w)->setCurrentWidget(frontptest::control<QWidget>(w, QStringLiteral("Tabmanual")));
    frontptest::clickCheckBox(frontptest::control<QCheckBox>(w, QStringLiteral("enablemanual")));
    EXPECT_TRUE(frontptest::control<QCheckBox>(w, QStringLiteral("enablemanual"))->isChecked());
    EXPECT_TRUE(frontptest::control<QGroupBox>(w, QStringLiteral("manualcb"))->isEnabled());
    // The whole list is compared, so a second send or a set-point command along with the lines
    // would fail here too.
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::queueUout}));

    // Unchecking sends nothing and changes no output.
    ctx.link->setOutputMask(0b100001);
    // Drops the code queued by the enabling click. Without this, the check for an empty list below
    // could not tell whether unchecking had sent something.
    comm.codes.clear();
    frontptest::clickCheckBox(frontptest::control<QCheckBox>(w, QStringLiteral("enablemanual")));
    EXPECT_FALSE(frontptest::control<QGroupBox>(w, QStringLiteral("manualcb"))->isEnabled());
    EXPECT_TRUE(comm.codes.empty());
    EXPECT_EQ(ctx.link->snapshot().outputMask, 0b100001);
}

TEST_F(FrontpTest, OutputItemFlipsItsBit) {
    frontptest::control<QCheckBox>(w, QStringLiteral("enablemanual"))->setChecked(true);
    ctx.link->setOutputMask(0b010010);
    comm.codes.clear();
    QCheckBox* line3 = frontptest::outputLine(w, 2);
    frontptest::clickCheckBox(line3);
    // Index 2 is bit 2, so the click turns 0b010010 into 0b010110. Bits 1 and 4 must survive, as
    // the click flips one bit of the link's mask and does not rebuild the mask from the boxes.
    EXPECT_EQ(ctx.link->snapshot().outputMask, 0b010110);
    EXPECT_TRUE(line3->isChecked());
    frontptest::clickCheckBox(line3);
    EXPECT_EQ(ctx.link->snapshot().outputMask, 0b010010);
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::queueUout, tap::queueUout}));

    // The bit flips whatever the box shows (the runner sets boxes without clicks).
    QCheckBox* line5 = frontptest::outputLine(w, 4);
    // Bit 4 is on in the mask while its box is unchecked. The click checks the box and yet clears
    // the bit, 0b010010 to 0b000010.
    ASSERT_FALSE(line5->isChecked());
    frontptest::clickCheckBox(line5);
    EXPECT_EQ(ctx.link->snapshot().outputMask, 0b000010);
}

// Manual mode is never enabled here, so the group around these controls is disabled, and Qt gives
// no mouse clicks to disabled widgets.
TEST_F(FrontpTest, ManualControlsAreLockedWhileDisabled) {
    frontptest::clickCheckBox(frontptest::outputLine(w, 0));
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("output")), Qt::LeftButton);
    EXPECT_EQ(ctx.link->snapshot().outputMask, 0);
    EXPECT_FALSE(frontptest::control<QPushButton>(w, QStringLiteral("output"))->isChecked());
    EXPECT_TRUE(comm.codes.empty());
}

TEST_F(FrontpTest, OutputToggleSendsTheSetpointCommand) {
    frontptest::control<QCheckBox>(w, QStringLiteral("enablemanual"))->setChecked(true);
    comm.codes.clear();
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("output")), Qt::LeftButton);
    EXPECT_TRUE(frontptest::control<QPushButton>(w, QStringLiteral("output"))->isChecked());
    EXPECT_TRUE(ctx.dev->outputOn);
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("output")), Qt::LeftButton);
    EXPECT_FALSE(ctx.dev->outputOn);
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::queueSetpoints, tap::queueSetpoints}));
    // Set by the program (as the runner does), the toggle sends as well.
    frontptest::control<QPushButton>(w, QStringLiteral("output"))->setChecked(true);
    // The list was not cleared after the two clicks, so this is the third code. setChecked emits
    // toggled but not clicked, so the sending must not depend on a real click.
    EXPECT_EQ(comm.count(tap::queueSetpoints), 3);
}

namespace {

// Both windows against the simulated supply.
class FrontpLinkTest : public FrontpLinkFixture {};

}  // namespace

TEST_F(FrontpLinkTest, ManualCommandsReachTheSupply) {
    frontPanel->toggleConnection();
    // The handshake's limits arrive as code 101: the bars take the supply's maximums.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frontptest::control<QScrollBar>(frontPanel, QStringLiteral("voltsb"))->maximum() == 700; },
        15000));
    EXPECT_EQ(frontPanel->connectTag(), 1);
    // Has no wait of its own: it relies on the current limit being in place once the voltage bar
    // has its maximum.
    EXPECT_EQ(frontptest::control<QScrollBar>(frontPanel, QStringLiteral("ampssb"))->maximum(), 240);

    frontptest::clickCheckBox(frontptest::control<QCheckBox>(frontPanel, QStringLiteral("enablemanual")));
    ASSERT_TRUE(waitForCount("UOUT 0", 1));
    frontptest::clickCheckBox(frontptest::outputLine(frontPanel, 2));
    // The number sent is the mask in decimal: index 2 gives 1 << 2 = 4.
    ASSERT_TRUE(waitForCount("UOUT 4", 1));
    frontptest::clickCheckBox(frontptest::outputLine(frontPanel, 2));
    // The first UOUT 0 came from enabling manual mode, so only a count of 2 proves that this click
    // arrived.
    ASSERT_TRUE(waitForCount("UOUT 0", 2));

    QTest::mouseClick(frontptest::control<QPushButton>(frontPanel, QStringLiteral("output")), Qt::LeftButton);
    // Set-points and output state travel in one line. The test enters no set-points, so 6.00 and
    // 5.00 are those the panel already holds, and the two clicks differ only in the last digit.
    ASSERT_TRUE(waitForCount("sour:volt 6.00;sour:curr 5.00;output 1", 1));
    QTest::mouseClick(frontptest::control<QPushButton>(frontPanel, QStringLiteral("output")), Qt::LeftButton);
    ASSERT_TRUE(waitForCount("sour:volt 6.00;sour:curr 5.00;output 0", 1));

    // Measurements keep arriving while the commands go out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.session->statistics().stat.sampleCount() > 3; }, 15000));
}
