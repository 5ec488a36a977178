// A long run with a sequence against the simulated supply: the measurement log
// has the rows that are due, and memory does not grow. Not in CI: it runs only
// when ZARN_LONG_RUN is set (to the run's length in seconds, or 1 for ten minutes).

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QElapsedTimer>
#include <cstdlib>
#include <iostream>

#include "gui/front_panel_files_fixture.h"
#include "gui/comm_controls.h"
#include "reliability_support.h"
#include "support/sim_process.h"

using namespace filestest;
using namespace reliability;

class LongRun : public FilesTest {};

TEST_F(LongRun, TenMinutesOfASequenceLogTheRowsDueWithoutGrowing) {
    const char* setting = std::getenv("ZARN_LONG_RUN");
    if (!setting || !*setting) GTEST_SKIP() << "set ZARN_LONG_RUN=1 (ten minutes) or to a number of seconds";
    int seconds = std::atoi(setting);
    if (seconds <= 1) seconds = 600;

    psutest::SimProcess sim;
    commtest::hostEdit(comm)->setText("127.0.0.1");
    commtest::portEdit(comm)->setText(QString::fromStdString(sim.portText()));
    w->toggleConnection();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frontptest::control<QMenu>(w, QStringLiteral("contrlm"))->isEnabled(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->maximum() > 0; }, 20000));
    frontptest::action(w, "statstopmenu")->trigger();

    QElapsedTimer clock;
    clock.start();
    long rssAfterMinute = -1;
    GapWatch gaps;
    const qint64 total = qint64(seconds) * 1000;
    while (clock.elapsed() < total) {
        QTest::qWait(1000);
        if (rssAfterMinute < 0 && clock.elapsed() >= std::min<qint64>(60000, total / 10)) rssAfterMinute = rssKb();
    }
    const long rssEnd = rssKb();
    gaps.stop();
    const int32_t runSeconds = ctx.link->snapshot().runSeconds;
    frontptest::action(w, "statstopmenu")->trigger();

    // One data row per 360 run seconds, in the one log file of the run.
    const QDir data(ctx.dataFolder + "Data");
    const QStringList files = data.entryList({"*.txt"}, QDir::Files);
    const int due = runSeconds / 360;
    int rows = 0;
    if (!files.isEmpty())
        for (const QString& line : QString::fromLatin1(readBytes(data.filePath(files.first()))).split("\r\n"))
            if (!line.isEmpty() && !line.startsWith(';')) ++rows;
    std::cout << "[ measured ] long run: " << seconds << " s, runSeconds " << runSeconds << ", log rows " << rows
              << " (due " << due << "), RSS after the first minute " << rssAfterMinute / 1024.0 << " MB, at the end "
              << rssEnd / 1024.0 << " MB, longest window-thread gap " << gaps.longestGapMs() << " ms\n";
    EXPECT_GE(runSeconds, seconds - 5);
    EXPECT_EQ(files.size(), due > 0 ? 1 : 0);
    EXPECT_EQ(rows, due);
    EXPECT_LT(rssEnd - rssAfterMinute, 8 * 1024L) << "memory grew";
    EXPECT_LT(gaps.longestGapMs(), stallBoundMs);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(logErrors.empty());
}
