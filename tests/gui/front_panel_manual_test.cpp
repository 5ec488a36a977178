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
#include "gui/comm_window.h"
#include "gui/panel_widgets.h"
#include "front_panel_link_fixture.h"
#include "support/sim_process.h"

using namespace psu;
using frontptest::FrontpTest;

TEST_F(FrontpTest, EnablingManualModeSendsTheLinesAtOnce) {
    EXPECT_FALSE(w->manualGroup->isEnabled());
    w->pageTabs->setCurrentWidget(w->manualPage);
    frontptest::clickCheckBox(w->manualModeCheck);
    EXPECT_TRUE(w->manualModeCheck->isChecked());
    EXPECT_TRUE(w->manualGroup->isEnabled());
    EXPECT_EQ(comm.codes, (std::vector<int>{comm::queueUout}));

    // Unchecking sends nothing and changes no output.
    w->setOutputMask(0b100001);
    comm.codes.clear();
    frontptest::clickCheckBox(w->manualModeCheck);
    EXPECT_FALSE(w->manualGroup->isEnabled());
    EXPECT_TRUE(comm.codes.empty());
    EXPECT_EQ(w->outputMask(), 0b100001);
}

TEST_F(FrontpTest, OutputItemFlipsItsBit) {
    w->manualModeCheck->setChecked(true);
    w->setOutputMask(0b010010);
    comm.codes.clear();
    QCheckBox* line3 = w->outputLineChecks[2];
    frontptest::clickCheckBox(line3);
    EXPECT_EQ(w->outputMask(), 0b010110);
    EXPECT_TRUE(line3->isChecked());
    frontptest::clickCheckBox(line3);
    EXPECT_EQ(w->outputMask(), 0b010010);
    EXPECT_EQ(comm.codes, (std::vector<int>{comm::queueUout, comm::queueUout}));

    // The bit flips whatever the box shows (the runner sets boxes without clicks).
    QCheckBox* line5 = w->outputLineChecks[4];
    ASSERT_FALSE(line5->isChecked());
    frontptest::clickCheckBox(line5);
    EXPECT_EQ(w->outputMask(), 0b000010);
}

TEST_F(FrontpTest, ManualControlsAreLockedWhileDisabled) {
    frontptest::clickCheckBox(w->outputLineChecks[0]);
    QTest::mouseClick(w->outputButton, Qt::LeftButton);
    EXPECT_EQ(w->outputMask(), 0);
    EXPECT_FALSE(w->outputButton->isChecked());
    EXPECT_TRUE(comm.codes.empty());
}

TEST_F(FrontpTest, OutputToggleSendsTheSetpointCommand) {
    w->manualModeCheck->setChecked(true);
    comm.codes.clear();
    QTest::mouseClick(w->outputButton, Qt::LeftButton);
    EXPECT_TRUE(w->outputButton->isChecked());
    EXPECT_TRUE(ctx.dev->outputOn);
    QTest::mouseClick(w->outputButton, Qt::LeftButton);
    EXPECT_FALSE(ctx.dev->outputOn);
    EXPECT_EQ(comm.codes, (std::vector<int>{comm::queueSetpoints, comm::queueSetpoints}));
    // Set by the program (as the runner does), the toggle sends as well.
    w->outputButton->setChecked(true);
    EXPECT_EQ(comm.count(comm::queueSetpoints), 3);
}

namespace {

// Both windows against the simulated supply.
class FrontpLinkTest : public FrontpLinkFixture {};

}  // namespace

TEST_F(FrontpLinkTest, ManualCommandsReachTheSupply) {
    frontPanel->onConnectToggle();
    // The handshake's limits arrive as code 101: the bars take the supply's maximums.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontPanel->voltageBar->maximum() == 700; }, 15000));
    EXPECT_EQ(frontPanel->connectTag(), 1);
    EXPECT_EQ(frontPanel->currentBar->maximum(), 240);

    frontptest::clickCheckBox(frontPanel->manualModeCheck);
    ASSERT_TRUE(waitForCount("UOUT 0", 1));
    frontptest::clickCheckBox(frontPanel->outputLineChecks[2]);
    ASSERT_TRUE(waitForCount("UOUT 4", 1));
    frontptest::clickCheckBox(frontPanel->outputLineChecks[2]);
    ASSERT_TRUE(waitForCount("UOUT 0", 2));

    QTest::mouseClick(frontPanel->outputButton, Qt::LeftButton);
    ASSERT_TRUE(waitForCount("sour:volt 6.00;sour:curr 5.00;output 1", 1));
    QTest::mouseClick(frontPanel->outputButton, Qt::LeftButton);
    ASSERT_TRUE(waitForCount("sour:volt 6.00;sour:curr 5.00;output 0", 1));

    // Measurements keep arriving while the commands go out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontPanel->statistics().stat.sampleCount > 3; }, 15000));
}
