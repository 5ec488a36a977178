// The front panel's history: every poll feeds it (reserved answers left out),
// connection and protection changes are marked, the History window opens once
// and follows, and measurement logs open as charts or are refused by line.

#include "front_panel_files_fixture.h"

#include <QAction>
#include <QTest>

#include "files/measurement_log.h"
#include "gui/history_window.h"

using namespace filestest;

TEST_F(FilesTest, PollsFeedTheHistoryAndTheWindowShowsThem) {
    w->handleMessage(psu::panel::connectionStarted, 0);
    for (int i = 0; i < 60; ++i) {
        device([i](psu::ThreadValues& d) {
            d.measuredVoltage = 10.0 + i * 0.1;
            d.measuredCurrent = 0.5;
            d.protectionCondition = i >= 40 && i < 50 ? 4 : 0;
        });
        w->handleMessage(psu::panel::pollDone, 3);
    }
    // A reading beyond the supply's range is a marker on the readout, not a value.
    device([](psu::ThreadValues& d) { d.measuredVoltage = 9.9e37; });
    w->handleMessage(psu::panel::pollDone, 3);
    // The 100 ms report repeats the last poll: it adds nothing.
    w->handleMessage(psu::panel::measurementReport, 0);

    const psu::SampleHistory& samples = w->runHistory().samples();
    uint64_t count = 0;
    double highest = 0;
    for (std::size_t i = 0; i < samples.bucketCount(); ++i) {
        count += samples.sampleCount(i);
        if (samples.sampleCount(i)) highest = std::max(highest, samples.stats(i, psu::RunHistory::voltage).max);
    }
    EXPECT_EQ(count, 60u);
    EXPECT_NEAR(highest, 15.9, 1e-9);
    QStringList events;
    for (const psu::HistoryEvent& e : w->runHistory().events()) events << e.text;
    EXPECT_EQ(events, QStringList({"Connection started", "Protection condition 4", "Protection condition cleared"}));

    // Settings -> History opens one window, a second choice raises the same one.
    w->historyAction->trigger();
    psu::HistoryWindow* history = w->historyWindow();
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->windowTitle(), "History");
    w->historyAction->trigger();
    EXPECT_EQ(w->historyWindow(), history);
    history->redrawIfChanged();
    ASSERT_EQ(history->drawnData().bands.size(), 3u);
    EXPECT_FALSE(history->drawnData().bands[0].timeMs.empty());
    EXPECT_EQ(history->drawnData().events.size(), 3u);
    // Closing it frees it; the history itself goes on.
    history->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->historyWindow() == nullptr; }, 5000));
    EXPECT_EQ(w->runHistory().events().size(), 3u);
}

TEST_F(FilesTest, MeasurementLogsOpenAsChartsOrAreRefusedByLine) {
    // A log the program writes itself.
    psu::LogRowRequest request;
    request.runStartTime = QDateTime(QDate(2026, 12, 14), QTime(8, 0));
    request.header = {"/lab/run.time", "Bench 2", "127.0.0.1", "DELTA SIM,PS 70-24,SIM1,1.0", ""};
    uint32_t lastLogged = 0;
    for (int i = 1; i <= 3; ++i) {
        psu::SampleStats stats;
        stats.add(12.0 + i, 1.0);
        request.runSeconds = static_cast<uint32_t>(360 * i);
        request.now = request.runStartTime.addSecs(360 * i);
        ASSERT_NE(psu::writeLogRow(ctx.dataFolder, request, lastLogged, stats).outcome, psu::LogRowResult::Outcome::Failed);
    }
    const QString path = psu::logFolder(ctx.dataFolder) + psu::logFileName(request.runStartTime);
    w->askLogFileName = [&] { return path; };
    w->openLogAction->trigger();
    psu::HistoryWindow* chart = w->findChild<psu::HistoryWindow*>(QStringLiteral("logChartWindow"));
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->windowTitle(), "Bench 2 - DELTA SIM,PS 70-24,SIM1,1.0");
    ASSERT_EQ(chart->drawnData().bands.size(), 2u);
    EXPECT_EQ(chart->drawnData().bands[0].timeMs.size(), 3u);
    EXPECT_TRUE(logErrors.empty());

    // A foreign file: a message naming the line, no window.
    const QString foreign = tmp.filePath("notes.txt");
    ASSERT_TRUE(writeBytes(foreign, ";File: \t/x.time\r\n;Title: \t\r\nhello\r\n"));
    w->askLogFileName = [&] { return foreign; };
    w->openLogAction->trigger();
    ASSERT_EQ(logErrors.size(), 1u);
    EXPECT_TRUE(logErrors[0].contains("Line 3")) << logErrors[0].toStdString();
    EXPECT_TRUE(logErrors[0].endsWith(foreign));
    EXPECT_EQ(w->findChildren<psu::HistoryWindow*>(QStringLiteral("logChartWindow")).size(), 1);

    // Cancelled: nothing happens.
    w->askLogFileName = [] { return QString(); };
    w->openLogAction->trigger();
    EXPECT_EQ(logErrors.size(), 1u);
}
