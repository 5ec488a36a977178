// The front panel's history: every poll feeds it (reserved answers left out),
// connection and protection changes are marked, the History window opens once
// and follows, and measurement logs open as charts or are refused by line.

#include "front_panel_files_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>

#include "files/measurement_log.h"
#include "gui/widgets/file_export.h"
#include "gui/history/history_window.h"
#include "gui/front_panel/measurement_chart.h"

using namespace filestest;

namespace {

// Logs opened as charts, and logs being read: the panel's children until they go.
QList<psu::HistoryWindow*> chartWindows(const psu::FrontPanelWindow& panel) {
    return panel.findChildren<psu::HistoryWindow*>(QStringLiteral("logChartWindow"));
}

bool loading(const psu::FrontPanelWindow& panel) {
    return panel.findChild<QObject*>(QStringLiteral("logOpening")) != nullptr;
}

}  // namespace

TEST_F(FilesTest, PollsFeedTheHistoryAndTheWindowShowsThem) {
    // As the session announces a connection: marked, then told.
    ctx.session->recordConnectionEvent(true, QStringLiteral("127.0.0.1:8462"));
    emit ctx.session->connectionChanged(true);
    for (int i = 0; i < 60; ++i) {
        device([i](psu::ThreadValues& d) {
            d.measuredVoltage = 10.0 + i * 0.1;
            d.measuredCurrent = 0.5;
            d.protectionCondition = i >= 40 && i < 50 ? 4 : 0;
        });
        w->showPass(false, 3);
    }
    // A reading beyond the supply's range is a marker on the readout, not a value.
    device([](psu::ThreadValues& d) { d.measuredVoltage = 9.9e37; });
    w->showPass(false, 3);
    // The 100 ms report repeats the last poll: it adds nothing.
    w->showPass(true, 0);

    const psu::SampleHistory& samples = ctx.session->history().samples();
    uint64_t count = 0;
    double highest = 0;
    for (std::size_t i = 0; i < samples.bucketCount(); ++i) {
        count += samples.sampleCount(i);
        if (samples.sampleCount(i)) highest = std::max(highest, samples.stats(i, psu::RunHistory::voltage).max);
    }
    EXPECT_EQ(count, 60u);
    EXPECT_NEAR(highest, 15.9, 1e-9);
    QStringList events;
    for (const psu::HistoryEvent& e : ctx.session->history().events()) events << e.text;
    EXPECT_EQ(events, QStringList({"Connection started", "Protection condition 4", "Protection condition cleared"}));

    // Settings -> History opens one window, a second choice raises the same one.
    frontptest::action(w, "historymn")->trigger();
    psu::HistoryWindow* history = w->findChild<psu::HistoryWindow*>(QStringLiteral("historyWindow"));
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->windowTitle(), "History");
    frontptest::action(w, "historymn")->trigger();
    EXPECT_EQ(w->findChild<psu::HistoryWindow*>(QStringLiteral("historyWindow")), history);
    history->redrawIfChanged();
    ASSERT_EQ(history->drawnData().bands.size(), 3u);
    EXPECT_FALSE(history->drawnData().bands[0].timeMs.empty());
    EXPECT_EQ(history->drawnData().events.size(), 3u);
    // Its exports and the front panel chart's name the run: the title and the supply.
    ctx.dev->setIdentity("DELTA SIM,PS 70-24,SIM1,1.0");
    ASSERT_EQ(history->exportCsv(tmp.filePath("h.csv")), QString());
    EXPECT_TRUE(readBytes(tmp.filePath("h.csv"))
                    .startsWith("# Title,Bench\n# Supply,\"DELTA SIM,PS 70-24,SIM1,1.0\"\n# From,2"));
    ASSERT_EQ(frontptest::chart(w)->exportCsv(tmp.filePath("c.csv")), QString());
    EXPECT_TRUE(readBytes(tmp.filePath("c.csv"))
                    .startsWith("# Title,Bench\n# Supply,\"DELTA SIM,PS 70-24,SIM1,1.0\"\n# From,2"));

    // Closing it frees it; the history itself goes on.
    history->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w->findChild<psu::HistoryWindow*>(QStringLiteral("historyWindow")) == nullptr; }, 5000));
    EXPECT_EQ(ctx.session->history().events().size(), 3u);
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
        ASSERT_NE(psu::writeLogRow(ctx.dataFolder, request, lastLogged, stats).outcome,
                  psu::LogRowResult::Outcome::Failed);
    }
    const QString path = psu::logFolder(ctx.dataFolder) + psu::logFileName(request.runStartTime);
    w->files().questions.logFileName = [&] { return path; };
    frontptest::action(w, "openlogmn")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chartWindows(*w).size() == 1; }, 60'000));
    psu::HistoryWindow* chart = chartWindows(*w).front();
    EXPECT_EQ(chart->windowTitle(), "Bench 2 - DELTA SIM,PS 70-24,SIM1,1.0");
    ASSERT_EQ(chart->drawnData().bands.size(), 2u);
    EXPECT_EQ(chart->drawnData().bands[0].timeMs.size(), 3u);
    EXPECT_TRUE(logErrors.empty());

    // A foreign file: a message naming the line, no window.
    const QString foreign = tmp.filePath("notes.txt");
    ASSERT_TRUE(writeBytes(foreign, ";File: \t/x.time\r\n;Title: \t\r\nhello\r\n"));
    w->files().questions.logFileName = [&] { return foreign; };
    frontptest::action(w, "openlogmn")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logErrors.empty(); }, 60'000));
    ASSERT_EQ(logErrors.size(), 1u);
    EXPECT_TRUE(logErrors[0].contains("Line 3")) << logErrors[0].toStdString();
    EXPECT_TRUE(logErrors[0].endsWith(foreign));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loading(*w); }, 60'000));
    EXPECT_EQ(chartWindows(*w).size(), 1);

    // Cancelled: nothing happens.
    w->files().questions.logFileName = [] { return QString(); };
    frontptest::action(w, "openlogmn")->trigger();
    EXPECT_FALSE(loading(*w));
    EXPECT_EQ(logErrors.size(), 1u);
}

// The run's events file, opened by name as a log: the message says what it is
// and which file is the log of that run; no window opens.
TEST_F(FilesTest, AnEventsFileOpenedAsALogIsNamedForWhatItIs) {
    const QDateTime runStart(QDate(2026, 12, 14), QTime(8, 0));
    ASSERT_EQ(psu::appendLinkEvent(ctx.dataFolder, runStart, runStart.addSecs(5), "Link lost: timeout"), QString());
    psu::LogRowRequest request;
    request.runStartTime = runStart;
    request.runSeconds = 360;
    request.now = runStart.addSecs(360);
    uint32_t lastLogged = 0;
    psu::SampleStats stats;
    ASSERT_EQ(psu::writeLogRow(ctx.dataFolder, request, lastLogged, stats).outcome,
              psu::LogRowResult::Outcome::Created);
    const QString events = psu::logFolder(ctx.dataFolder) + psu::eventsFileName(runStart);
    w->files().questions.logFileName = [&] { return events; };
    frontptest::action(w, "openlogmn")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logErrors.empty(); }, 60'000));
    ASSERT_EQ(logErrors.size(), 1u);
    EXPECT_TRUE(logErrors[0].contains("the link's events file of a run, not a measurement log"))
        << logErrors[0].toStdString();
    EXPECT_TRUE(logErrors[0].contains("The measurement log of that run is 2026-12-14_08-00-14.txt."))
        << logErrors[0].toStdString();
    EXPECT_TRUE(logErrors[0].endsWith("\n" + events)) << logErrors[0].toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loading(*w); }, 60'000));
    EXPECT_TRUE(chartWindows(*w).isEmpty());
}

// "Open measurement log..." lists the logs by their names: the events file with
// the same stamp is not offered beside its log, nor are other texts; "All
// files" still shows everything, so a renamed log can be opened.
TEST(OpenLogDialog, ListsMeasurementLogsOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList logs = {"2026-12-14_08-00-14.txt", "2026-12-15_23-59-15.txt"};
    const QStringList others = {"2026-12-14_08-00-14.events.txt", "notes.txt", "2026-12-14_08-00-14.txt.bak"};
    for (const QString& name : logs + others) ASSERT_TRUE(writeBytes(dir.filePath(name), "x"));

    std::unique_ptr<QFileDialog> dialog(psu::newOpenLogDialog(nullptr, dir.path()));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_TRUE(model);
    // The files the list offers: shown and selectable.
    const auto offered = [&] {
        QStringList names;
        const QModelIndex folder = model->index(dir.path());
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex file = model->index(row, 0, folder);
            if (model->flags(file) & Qt::ItemIsEnabled) names << file.data().toString();
        }
        names.sort();
        return names;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return offered().size() >= logs.size(); }, 30'000))
        << offered().join(", ").toStdString();
    EXPECT_EQ(offered(), logs);

    dialog->selectNameFilter(dialog->nameFilters().last());
    EXPECT_TRUE(dialog->selectedNameFilter().startsWith("All files")) << dialog->selectedNameFilter().toStdString();
    QStringList everything = logs + others;
    everything.sort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offered().size() == everything.size(); }, 30'000))
        << offered().join(", ").toStdString();
    EXPECT_EQ(offered(), everything);
}

// The dialog names its filter without the pattern of question marks, and
// stands within the screen's available area, also on a small or scaled screen
// (offscreen at twice the scale: 400 x 400).
TEST(OpenLogDialog, NamesItsFilterPlainlyAndFitsTheScreen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<QFileDialog> dialog(psu::newOpenLogDialog(nullptr, dir.path()));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_TRUE(types);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    EXPECT_EQ(shown, QStringList({"Measurement logs", "All files"}));

    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect available = dialog->screen()->availableGeometry();
    SCOPED_TRACE(testing::Message() << "screen " << available.width() << " x " << available.height() << ", dialog "
                                    << dialog->width() << " x " << dialog->height());
    EXPECT_LE(dialog->frameGeometry().width(), available.width());
    EXPECT_LE(dialog->frameGeometry().height(), available.height());
    EXPECT_LE(dialog->width(), available.width() - 16);
    EXPECT_LE(dialog->height(), available.height() - 48);
}

// A big log is read beside the window thread: the panel goes on serving events
// while a progress dialog with Cancel stands; Cancel leaves nothing behind; a
// FIFO is refused without a wait; the panel closing in the middle of a load
// stops the reading.
TEST_F(FilesTest, LogsAreReadBesideTheWindowThread) {
    QByteArray bytes =
        ";File: \t/lab/run.time\r\n;Title: \tBench 2\r\n;IP Address: \t127.0.0.1\r\n"
        ";PSU IDN: \tDELTA SIM\r\n;PSU PUD: \t\r\n"
        ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";
    const QDateTime start(QDate(2026, 12, 14), QTime(8, 0), QTimeZone(0));
    for (int i = 1; i <= 100'000; ++i)
        bytes += start.addSecs(60 * i).toString("yyyy-MM-ddTHH:mm:ssZ").toLatin1() +
                 (i == 50'000 ? "\t66.00" : "\t12.50") + "\t12.00\t11.50\t1.60\t1.50\t1.40\t0\r\n";
    const QString path = tmp.filePath("Data/big.txt");
    ASSERT_TRUE(writeBytes(path, bytes));

    // The call returns before the file is read: the window comes from the event loop.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    w->openMeasurementLog(path);
    EXPECT_TRUE(chartWindows(*w).isEmpty());
    auto* progress = w->findChild<QProgressDialog*>(QStringLiteral("logprogress"));
    ASSERT_TRUE(progress);
    EXPECT_FALSE(progress->isModal());
    ASSERT_TRUE(QTest::qWaitFor([&] { return chartWindows(*w).size() == 1; }, 120'000));
    EXPECT_GE(ticks, 1);  // the window thread served its timer while the file was read
    EXPECT_FALSE(loading(*w));
    EXPECT_FALSE(w->findChild<QProgressDialog*>(QStringLiteral("logprogress")));
    psu::HistoryWindow* chart = chartWindows(*w).front();
    EXPECT_EQ(chart->windowTitle(), "Bench 2 - DELTA SIM");
    ASSERT_EQ(chart->drawnData().bands.size(), 2u);
    const psu::ChartBand& volts = chart->drawnData().bands[0];
    EXPECT_EQ(*std::max_element(volts.max.begin(), volts.max.end()), 66.0);
    EXPECT_TRUE(logErrors.empty());

    // Cancel: no window and no message, whenever the reading ends.
    w->openMeasurementLog(path);
    progress = w->findChild<QProgressDialog*>(QStringLiteral("logprogress"));
    ASSERT_TRUE(progress);
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loading(*w); }, 120'000));
    EXPECT_EQ(chartWindows(*w).size(), 1);
    EXPECT_TRUE(logErrors.empty());

    // A FIFO named like a log: refused, and nothing waits for a writer.
    const QString fifo = tmp.filePath("Data/x.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    w->openMeasurementLog(fifo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logErrors.empty(); }, 60'000));
    EXPECT_TRUE(logErrors[0].contains("not a regular file")) << logErrors[0].toStdString();

    // The panel goes while a log is being read: its end cancels the reading and waits for it.
    w->openMeasurementLog(path);
    w->openMeasurementLog(path);
    ASSERT_TRUE(loading(*w));
    w.reset();
}
