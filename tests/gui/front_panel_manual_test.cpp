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
    EXPECT_FALSE(w->manualcb->isEnabled());
    w->fncpagect->setCurrentWidget(w->Tabmanual);
    frontptest::clickCheckBox(w->enablemanual);
    EXPECT_TRUE(w->enablemanual->isChecked());
    EXPECT_TRUE(w->manualcb->isEnabled());
    EXPECT_EQ(comm.codes, (std::vector<int>{comm::queueUout}));

    // Unchecking sends nothing and changes no output.
    w->setOutMask(0b100001);
    comm.codes.clear();
    frontptest::clickCheckBox(w->enablemanual);
    EXPECT_FALSE(w->manualcb->isEnabled());
    EXPECT_TRUE(comm.codes.empty());
    EXPECT_EQ(w->outMask(), 0b100001);
}

TEST_F(FrontpTest, OutputItemFlipsItsBit) {
    w->enablemanual->setChecked(true);
    w->setOutMask(0b010010);
    comm.codes.clear();
    QCheckBox* line3 = w->outsgbItems[2];
    frontptest::clickCheckBox(line3);
    EXPECT_EQ(w->outMask(), 0b010110);
    EXPECT_TRUE(line3->isChecked());
    frontptest::clickCheckBox(line3);
    EXPECT_EQ(w->outMask(), 0b010010);
    EXPECT_EQ(comm.codes, (std::vector<int>{comm::queueUout, comm::queueUout}));

    // The bit flips whatever the box shows (the runner sets boxes without clicks).
    QCheckBox* line5 = w->outsgbItems[4];
    ASSERT_FALSE(line5->isChecked());
    frontptest::clickCheckBox(line5);
    EXPECT_EQ(w->outMask(), 0b000010);
}

TEST_F(FrontpTest, ManualControlsAreLockedWhileDisabled) {
    frontptest::clickCheckBox(w->outsgbItems[0]);
    QTest::mouseClick(w->output, Qt::LeftButton);
    EXPECT_EQ(w->outMask(), 0);
    EXPECT_FALSE(w->output->isChecked());
    EXPECT_TRUE(comm.codes.empty());
}

TEST_F(FrontpTest, OutputToggleSendsTheSetpointCommand) {
    w->enablemanual->setChecked(true);
    comm.codes.clear();
    QTest::mouseClick(w->output, Qt::LeftButton);
    EXPECT_TRUE(w->output->isChecked());
    EXPECT_TRUE(ctx.dev->outputOn);
    QTest::mouseClick(w->output, Qt::LeftButton);
    EXPECT_FALSE(ctx.dev->outputOn);
    EXPECT_EQ(comm.codes, (std::vector<int>{comm::queueSetpoints, comm::queueSetpoints}));
    // Set by the program (as the runner does), the toggle sends as well.
    w->output->setChecked(true);
    EXPECT_EQ(comm.count(comm::queueSetpoints), 3);
}

namespace {

// Both windows against the simulated supply.
class FrontpLinkTest : public FrontpLinkFixture {};

}  // namespace

TEST_F(FrontpLinkTest, ManualCommandsReachTheSupply) {
    frontp->connectmiClick();
    // The handshake's limits arrive as code 101: the bars take the supply's maximums.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontp->voltsb->maximum() == 700; }, 15000));
    EXPECT_EQ(frontp->connectTag(), 1);
    EXPECT_EQ(frontp->ampssb->maximum(), 240);

    frontptest::clickCheckBox(frontp->enablemanual);
    ASSERT_TRUE(waitForCount("UOUT 0", 1));
    frontptest::clickCheckBox(frontp->outsgbItems[2]);
    ASSERT_TRUE(waitForCount("UOUT 4", 1));
    frontptest::clickCheckBox(frontp->outsgbItems[2]);
    ASSERT_TRUE(waitForCount("UOUT 0", 2));

    QTest::mouseClick(frontp->output, Qt::LeftButton);
    ASSERT_TRUE(waitForCount("sour:volt 6.00;sour:curr 5.00;output 1", 1));
    QTest::mouseClick(frontp->output, Qt::LeftButton);
    ASSERT_TRUE(waitForCount("sour:volt 6.00;sour:curr 5.00;output 0", 1));

    // Measurements keep arriving while the commands go out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontp->statistics().stat.sampleCount > 3; }, 15000));
}
