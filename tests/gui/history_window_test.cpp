// The History window offscreen: a run with a spike and a pause drawn as bands,
// legend entries that switch their series, zoom and its reset, the exports, and
// a log file read back into the same kind of window. The pictures land in the
// build tree for a look.

#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHelpEvent>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMap>
#include <QScatterSeries>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "files/measurement_log_reader.h"
#include "support/file_bytes.h"
#include "gui/widgets/file_export.h"
#include "gui/history/history_window.h"
#include "gui/front_panel/measurement_chart.h"
#include "history/csv_export.h"
#include "history/log_history.h"
#include "history/run_history.h"

using namespace psu;

namespace {

QString pictureFolder() {
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Two hours of polls every 100 ms with a one-sample spike and a ten-minute pause.
void feedTwoHours(RunHistory& history, const QDateTime& start) {
    history.addEvent(0, start, QStringLiteral("Sequence START"));
    for (int64_t ms = 0; ms < 2 * 3'600'000; ms += 100) {
        if (ms > 3'000'000 && ms < 3'600'000) continue;
        const double volt = ms == 1'800'000 ? 60.0 : 12.0 + 2.0 * std::sin(static_cast<double>(ms) / 600'000.0);
        history.addReport(ms, start.addMSecs(ms), volt, 1.5 + 0.3 * std::cos(static_cast<double>(ms) / 900'000.0));
    }
    history.addEvent(3'000'000, start, QStringLiteral("Link lost: timeout"));
    history.addEvent(3'600'000, start, QStringLiteral("Link restored after 600 s"));
}

// A log read from its bytes into the buckets a log window draws.
std::shared_ptr<LogHistory> logOf(const QByteArray& bytes) {
    auto log = std::make_shared<LogHistory>();
    const LogReadOutcome read = parseMeasurementLog(bytes, [&log](const LogFileRow& row) { log->addRow(row); });
    EXPECT_EQ(read.status, LogReadOutcome::Status::done) << read.error.text.toStdString();
    log->header = read.header;
    return log;
}

// The labels each axis shows, as drawn: the text items of one axis share a parent.
QList<QStringList> axisLabels(QChartView* view) {
    QApplication::processEvents();
    view->grab();  // lays out what changed
    QMap<QGraphicsItem*, QStringList> byAxis;
    for (QGraphicsItem* item : view->scene()->items(Qt::AscendingOrder)) {
        auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (!text || !text->isVisible() || text->toPlainText().isEmpty()) continue;
        byAxis[text->parentItem()] << text->toPlainText();
    }
    return byAxis.values();
}

bool isNumber(const QString& text) {
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

// Where an event mark stands in the view's viewport.
QPoint markInView(QChartView* view, QScatterSeries* marks, int index) {
    const QPointF inChart = view->chart()->mapToPosition(marks->at(index), marks);
    return view->mapFromScene(view->chart()->mapToScene(inChart));
}

QScatterSeries* eventMarks(QChart* chart) {
    for (QAbstractSeries* s : chart->series())
        if (auto* sc = qobject_cast<QScatterSeries*>(s)) return sc;
    return nullptr;
}

}  // namespace

TEST(HistoryWindow, DrawsBandsTogglesZoomsAndExports) {
    RunHistory history;
    const QDateTime start(QDate(2026, 12, 16), QTime(8, 0, 0));
    feedTwoHours(history, start);
    HistoryWindow w(history, QStringLiteral("Zarn PSU Q4400"));
    bool cleared = false;
    w.onClear = [&] { cleared = true; };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.redrawIfChanged();

    // Three quantities, each a mean line in a min/max band, no more points than
    // the plot has pixels; the spike survives in the band, the pause is a gap.
    const HistoryChartData& drawn = w.drawnData();
    ASSERT_EQ(drawn.bands.size(), 3u);
    for (const ChartBand& band : drawn.bands) {
        EXPECT_GT(band.timeMs.size(), 100u);
        EXPECT_LE(static_cast<double>(band.timeMs.size()), w.chart()->plotArea().width());
    }
    const ChartBand& volts = drawn.bands[0];
    EXPECT_DOUBLE_EQ(*std::max_element(volts.max.begin(), volts.max.end()), 60.0);
    EXPECT_LT(*std::max_element(volts.mean.begin(), volts.mean.end()), 20.0);
    bool gap = false;
    for (std::size_t k = 1; k < volts.timeMs.size(); ++k)
        gap = gap || volts.timeMs[k] - volts.timeMs[k - 1] > volts.gapMs;
    EXPECT_TRUE(gap);
    QChart* chart = w.chart();
    // The time axis spans the run in wall-clock time; the three events are marked.
    auto* timeAxis = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(timeAxis);
    EXPECT_LE(timeAxis->min(), start);
    EXPECT_GE(timeAxis->max(), start.addSecs(2 * 3600 - 60));
    QScatterSeries* events = nullptr;
    for (QAbstractSeries* s : chart->series())
        if (auto* sc = qobject_cast<QScatterSeries*>(s)) events = sc;
    ASSERT_TRUE(events);
    EXPECT_EQ(events->count(), 3);

    // The legend shows one entry per quantity and the events; a click switches a
    // quantity off, its entry stays and fades; a second click brings it back.
    QList<QLegendMarker*> shown;
    for (QLegendMarker* m : chart->legend()->markers())
        if (m->isVisible()) shown << m;
    ASSERT_EQ(shown.size(), 4);
    QLegendMarker* current = shown[1];
    EXPECT_TRUE(current->label().startsWith("Current"));
    emit current->clicked();
    EXPECT_FALSE(w.bandVisible(1));
    EXPECT_TRUE(current->isVisible());
    EXPECT_LT(current->brush().color().alpha(), 255);
    emit current->clicked();
    EXPECT_TRUE(w.bandVisible(1));

    // Zoom in, and the next redraw keeps the zoom; the reset shows the whole run again.
    const QDateTime fullMin = timeAxis->min(), fullMax = timeAxis->max();
    chart->zoom(4.0);
    ASSERT_TRUE(chart->isZoomed());
    history.addReport(2 * 3'600'000, start.addSecs(7200), 12.0, 1.5);
    w.redrawIfChanged();
    EXPECT_GT(timeAxis->min(), fullMin);
    w.resetZoom();
    EXPECT_FALSE(chart->isZoomed());
    EXPECT_LE(timeAxis->min(), fullMin);

    // Exports: PNG at a chosen size, SVG, CSV with one line per bucket.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ExportHeading bench{"Bench 2", "DELTA SIM,PS 70-24,SIM1,1.0", "History"};
    w.exportHeading = [&] { return bench; };
    EXPECT_EQ(w.exportPng(dir.filePath("h.png"), QSize(1200, 700)), QString());
    const QImage png(dir.filePath("h.png"));
    EXPECT_EQ(png.size(), QSize(1200, 700));
    EXPECT_EQ(w.exportSvg(dir.filePath("h.svg")), QString());
    QFile svg(dir.filePath("h.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
    EXPECT_EQ(w.exportCsv(dir.filePath("h.csv")), QString());
    QFile csv(dir.filePath("h.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().toStdString(), historyCsv(history, bench));
    EXPECT_FALSE(w.exportPng(dir.filePath("h.png"), QSize(0, 10)).isEmpty());
    EXPECT_FALSE(w.exportCsv("/nonexistent/folder/h.csv").isEmpty());

    const QString pictures = pictureFolder();
    EXPECT_TRUE(w.grab().toImage().save(pictures + "/history_window.png"));
    QFile::remove(pictures + "/history_export.png");
    EXPECT_TRUE(QFile::copy(dir.filePath("h.png"), pictures + "/history_export.png"));
    EXPECT_FALSE(cleared);
}

// Zoomed anywhere, by the rubber band or the wheel, the value axes keep round
// numbers (not 77.83 / 38.42 / -0.9852, never "-0") and the time axis never
// shows one label twice (not "14:03 14:03 14:03").
TEST(HistoryWindow, ZoomedAxesKeepRoundValuesAndTimesThatDiffer) {
    RunHistory history;
    const QDateTime start(QDate(2026, 12, 16), QTime(8, 0, 0));
    feedTwoHours(history, start);
    // Current that crosses zero, so a tick stands on 0 in the zoom below.
    for (int64_t ms = 2 * 3'600'000; ms < 2 * 3'600'000 + 600'000; ms += 100)
        history.addReport(ms, start.addMSecs(ms), 12.0, -0.4 + static_cast<double>(ms % 60'000) / 60'000.0);
    HistoryWindow w(history, QStringLiteral("Zarn PSU Q4400"));
    w.resize(1000, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.redrawIfChanged();
    auto* view = w.findChild<QChartView*>(QStringLiteral("historyChart"));
    ASSERT_TRUE(view);
    QChart* chart = w.chart();

    const auto expectReadableAxes = [&](const char* when) {
        SCOPED_TRACE(when);
        int valueAxes = 0, timeAxes = 0;
        for (const QStringList& labels : axisLabels(view)) {
            SCOPED_TRACE(labels.join(" | ").toStdString());
            if (labels.size() < 2) continue;  // an axis title, the legend's entries
            EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
            for (const QString& label : labels) EXPECT_FALSE(label.contains("...")) << "cut short";
            if (std::all_of(labels.begin(), labels.end(), isNumber)) {
                ++valueAxes;
                QList<double> values;
                for (const QString& label : labels) {
                    EXPECT_FALSE(label.startsWith("-") && label.toDouble() == 0.0);
                    values << label.toDouble();
                }
                std::sort(values.begin(), values.end());
                // One round step between neighbours: 1, 2, 2.5 or 5 times a power of ten.
                const double step = values[1] - values[0];
                const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
                EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
                            std::abs(mantissa - 2.5) < 1e-6 || std::abs(mantissa - 5) < 1e-6)
                    << step;
                for (qsizetype k = 1; k < values.size(); ++k) EXPECT_NEAR(values[k] - values[k - 1], step, step * 1e-6);
                for (double v : values) EXPECT_NEAR(v / step, std::round(v / step), 1e-6) << v;
            } else if (labels.front().contains(':')) {
                ++timeAxes;
            }
        }
        EXPECT_EQ(valueAxes, 3);
        EXPECT_EQ(timeAxes, 1);
    };
    expectReadableAxes("the whole run");

    // A rubber band over three minutes and an odd slice of the values.
    const QRectF plot = chart->plotArea();
    const double minutes = plot.width() / 135.0;
    chart->zoomIn(QRectF(plot.left() + plot.width() * 0.5931, plot.top() + plot.height() * 0.7937, 3 * minutes,
                         plot.height() * 0.0919));
    ASSERT_TRUE(chart->isZoomed());
    expectReadableAxes("three minutes");
    EXPECT_TRUE(w.grab().toImage().save(pictureFolder() + "/history_zoomed.png"));
    for (int i = 0; i < 3; ++i) chart->zoom(1.25);  // the wheel, onwards
    expectReadableAxes("the wheel");
    chart->zoomIn(QRectF(plot.left() + plot.width() * 0.3, plot.top(), plot.width() * 0.01, plot.height()));
    expectReadableAxes("a few seconds");
    w.resetZoom();
    expectReadableAxes("zoom reset");
}

// An event mark's tip stays while the pointer rests on it, through the
// tooltip wake-up and the redraws of a run going on; it goes when the pointer leaves.
TEST(HistoryWindow, AnEventMarksTipStaysWhileThePointerIsOnIt) {
    RunHistory history;
    const QDateTime start(QDate(2026, 12, 16), QTime(8, 0, 0));
    feedTwoHours(history, start);
    HistoryWindow w(history, QStringLiteral("Zarn PSU Q4400"));
    w.resize(1000, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.redrawIfChanged();
    auto* view = w.findChild<QChartView*>(QStringLiteral("historyChart"));
    ASSERT_TRUE(view);
    QScatterSeries* marks = eventMarks(w.chart());
    ASSERT_TRUE(marks);
    ASSERT_EQ(marks->count(), 3);
    // On "Link lost: timeout", reached from above as a pointer comes.
    const QPoint mark = markInView(view, marks, 1) - QPoint(1, 1);
    QTest::mouseMove(view->viewport(), mark - QPoint(40, 40));
    QTest::mouseMove(view->viewport(), mark);
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_TRUE(QToolTip::text().contains("Link lost: timeout")) << QToolTip::text().toStdString();
    EXPECT_FALSE(QToolTip::text().contains("Sequence START"));

    // The pointer rests: the tooltip wake-up comes, and the run goes on, redrawn.
    QHelpEvent rest(QEvent::ToolTip, mark, view->viewport()->mapToGlobal(mark));
    QApplication::sendEvent(view->viewport(), &rest);
    // Polls that keep to the last bucket: the axes stay, and so does the mark.
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout,
                     [&] { history.addReport(2 * 3'600'000 - 100, start.addMSecs(2 * 3'600'000 - 100), 12.0, 1.5); });
    feeder.start(50);
    const int redraws = w.redraws();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.redraws() >= redraws + 2; }, 30'000));
    QApplication::sendEvent(view->viewport(), &rest);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("Link lost: timeout")) << QToolTip::text().toStdString();

    // Off the mark, the tip goes.
    QTest::mouseMove(view->viewport(), mark + QPoint(60, -120));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

// Exports say what they show. A picture: a title line with the title, the
// supply and the span it shows, and the marks' labels; the window itself stays
// as it was. A CSV file: the same in "#" lines, then the events as rows.
TEST(HistoryWindow, ExportsSayWhatTheyShow) {
    RunHistory history;
    const QDateTime start(QDate(2026, 12, 16), QTime(8, 0, 0));
    feedTwoHours(history, start);
    HistoryWindow w(history, QStringLiteral("Zarn PSU Q4400"));
    w.exportHeading = [] { return ExportHeading{"Bench 2", "DELTA SIM,PS 70-24,SIM1,1.0", "History"}; };
    w.resize(1000, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.redrawIfChanged();
    const QRectF plotBefore = w.chart()->plotArea();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString title = "Bench 2 \u2014 DELTA SIM,PS 70-24,SIM1,1.0 \u2014 " + start.toString("yyyy-MM-dd HH:mm:ss") +
                          " to " + start.addSecs(7200).addMSecs(-50).toString("HH:mm:ss");
    ASSERT_EQ(w.exportSvg(dir.filePath("h.svg")), QString());
    const QByteArray svg = psutest::readBytes(dir.filePath("h.svg"));
    EXPECT_TRUE(psutest::writeBytes(pictureFolder() + "/history_export.svg", svg));
    EXPECT_TRUE(svg.contains(title.toHtmlEscaped().toUtf8())) << title.toStdString();
    for (const char* label : {"Sequence START", "Link lost: timeout", "Link restored after 600 s"})
        EXPECT_TRUE(svg.contains(label)) << label;

    // The PNG has the same title line above the plot: dark pixels in the middle
    // of its top, where the chart alone leaves white.
    const auto titlePixels = [](const QImage& image) {
        int dark = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = image.width() / 3; x < image.width() * 2 / 3; ++x) dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    ASSERT_EQ(w.exportPng(dir.filePath("h.png"), QSize(1200, 700)), QString());
    EXPECT_GT(titlePixels(QImage(dir.filePath("h.png"))), 50);
    EXPECT_EQ(titlePixels(w.grab().toImage().copy(w.centralWidget()->geometry())), 0) << "the window has no title line";
    EXPECT_EQ(w.chart()->title(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.chart()->plotArea() == plotBefore; }, 5000));
    QFile::remove(pictureFolder() + "/history_export_titled.png");
    EXPECT_TRUE(QFile::copy(dir.filePath("h.png"), pictureFolder() + "/history_export_titled.png"));

    // Zoomed in, the picture names the span it shows.
    w.chart()->zoomIn(QRectF(w.chart()->plotArea().left(), w.chart()->plotArea().top(),
                             w.chart()->plotArea().width() / 4, w.chart()->plotArea().height()));
    ASSERT_EQ(w.exportSvg(dir.filePath("z.svg")), QString());
    const QByteArray zoomed = psutest::readBytes(dir.filePath("z.svg"));
    auto* timeAxis = qobject_cast<QDateTimeAxis*>(w.chart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(timeAxis);
    EXPECT_TRUE(zoomed.contains(" to " + timeAxis->max().toString("HH:mm:ss").toUtf8()))
        << timeAxis->max().toString().toStdString();
    EXPECT_FALSE(zoomed.contains("Link restored after 600 s")) << "that mark is out of the picture";
    w.resetZoom();

    ASSERT_EQ(w.exportCsv(dir.filePath("h.csv")), QString());
    const QList<QByteArray> lines = psutest::readBytes(dir.filePath("h.csv")).split('\n');
    ASSERT_GT(lines.size(), 8);
    EXPECT_EQ(lines[0], "# Title,Bench 2");
    EXPECT_EQ(lines[1], "# Supply,\"DELTA SIM,PS 70-24,SIM1,1.0\"");
    EXPECT_TRUE(lines[2].startsWith("# From," + start.toString("yyyy-MM-ddTHH:mm:ss").toUtf8()));
    EXPECT_TRUE(
        lines[3].startsWith("# To," + start.addSecs(7200).addMSecs(-100).toString("yyyy-MM-ddTHH:mm:ss").toUtf8()));
    EXPECT_EQ(lines[4], "time,V mean,V min,V max,A mean,A min,A max,W mean,W min,W max,event");
    EXPECT_TRUE(lines[5].endsWith(",,,,,,,,,,Sequence START")) << lines[5].toStdString();
    QList<QByteArray> events;
    for (const QByteArray& line : lines)
        if (line.endsWith("timeout") || line.endsWith("600 s")) events << line;
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].startsWith(start.addSecs(3000).toString("yyyy-MM-ddTHH:mm:ss").toUtf8()));
    EXPECT_TRUE(events[1].startsWith(start.addSecs(3600).toString("yyyy-MM-ddTHH:mm:ss").toUtf8()));
}

// A log window's exports carry the log's header: its title and supply.
TEST(HistoryWindow, ALogsExportsCarryItsHeader) {
    QByteArray bytes =
        ";File: \t/lab/burn-in.time\r\n;Title: \tRack 4\r\n;IP Address: \t127.0.0.1\r\n"
        ";PSU IDN: \tDELTA SIM,PS 70-24,SIM1,1.0\r\n;PSU PUD: \t\r\n"
        ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";
    for (int i = 1; i <= 10; ++i)
        bytes += QDateTime(QDate(2026, 12, 14), QTime(8, 0)).addSecs(360 * i).toString(Qt::ISODate).toLatin1() +
                 "\t12.50\t12.00\t11.50\t1.60\t1.50\t1.40\t0\r\n";
    HistoryWindow w(logOf(bytes), "/lab/Data/2026-12-14_08-00-14.txt", QStringLiteral("Zarn PSU Q4400"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(w.exportCsv(dir.filePath("l.csv")), QString());
    EXPECT_TRUE(
        psutest::readBytes(dir.filePath("l.csv"))
            .startsWith("# Title,Rack 4\n# Supply,\"DELTA SIM,PS 70-24,SIM1,1.0\"\n# From,2026-12-14T08:06:00"));
    ASSERT_EQ(w.exportSvg(dir.filePath("l.svg")), QString());
    EXPECT_TRUE(psutest::readBytes(dir.filePath("l.svg"))
                    .contains("Rack 4 \u2014 DELTA SIM,PS 70-24,SIM1,1.0 \u2014 2026-12-14 08:06:00 to 09:00:00"));
}

// The designed 900 x 520 where the screen has room; on a small or scaled screen
// (offscreen: 800 x 800, at twice the scale 400 x 400) the windows fit its
// available area.
TEST(HistoryWindow, FitsTheScreen) {
    RunHistory history;
    HistoryWindow live(history, QStringLiteral("Zarn PSU Q4400"));
    QByteArray bytes =
        ";File: \t\r\n;Title: \t\r\n;IP Address: \t\r\n;PSU IDN: \t\r\n;PSU PUD: \t\r\n"
        ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";
    HistoryWindow log(logOf(bytes), "/lab/Data/x.txt", QStringLiteral("Zarn PSU Q4400"));
    for (HistoryWindow* w : {&live, &log}) {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        const QRect available = w->screen()->availableGeometry();
        SCOPED_TRACE(testing::Message() << "screen " << available.width() << " x " << available.height());
        EXPECT_LE(w->frameGeometry().width(), available.width());
        EXPECT_LE(w->frameGeometry().height(), available.height());
        EXPECT_EQ(w->width(), std::min(900, available.width() - 16));
        EXPECT_EQ(w->height(), std::min(520, available.height() - 48));
    }
}

// A hidden window does not redraw however the history moves; it catches up when shown.
TEST(HistoryWindow, RedrawsOnlyWhenVisibleAndChanged) {
    RunHistory history;
    const QDateTime start(QDate(2026, 12, 16), QTime(8, 0, 0));
    HistoryWindow w(history, QStringLiteral("Zarn PSU Q4400"));
    const int atStart = w.redraws();
    for (int i = 0; i < 50; ++i) {
        history.addReport(i * 100, start.addMSecs(i * 100), 5.0, 1.0);
        w.redrawIfChanged();
    }
    EXPECT_EQ(w.redraws(), atStart);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.redrawIfChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.redraws() > atStart; }, 5000));  // caught up once shown
    QCoreApplication::processEvents();
    const int shown = w.redraws();
    w.redrawIfChanged();  // nothing new
    EXPECT_EQ(w.redraws(), shown);
    history.addReport(6000, start.addMSecs(6000), 5.0, 1.0);
    w.redrawIfChanged();
    EXPECT_EQ(w.redraws(), shown + 1);
    // Minimised is as good as hidden.
    w.showMinimized();
    history.addReport(6100, start.addMSecs(6100), 5.0, 1.0);
    if (w.isMinimized()) {
        w.redrawIfChanged();
        EXPECT_EQ(w.redraws(), shown + 1);
    }
}

// A log window and the History window open together, the history fed as polls
// feed it: each redraws at most twice a second, whatever its plot area does
// when its axes change.
TEST(HistoryWindow, RedrawsKeepTheirPaceWithALogWindowOpen) {
    QByteArray bytes =
        ";File: \t/lab/burn-in.time\r\n;Title: \tBench 2\r\n;IP Address: \t127.0.0.1\r\n"
        ";PSU IDN: \tDELTA SIM\r\n;PSU PUD: \t\r\n"
        ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";
    for (int i = 1; i <= 20; ++i)
        bytes += QDateTime(QDate(2026, 12, 14), QTime(8, 0)).addSecs(360 * i).toString(Qt::ISODate).toLatin1() +
                 "\t12.50\t12.00\t11.50\t1.60\t1.50\t1.40\t0\r\n";
    HistoryWindow logWindow(logOf(bytes), "/lab/Data/2026-12-14_08-00-14.txt", QStringLiteral("Zarn PSU Q4400"));

    RunHistory history;
    HistoryWindow live(history, QStringLiteral("Zarn PSU Q4400"));
    QElapsedTimer fed;
    fed.start();
    const QDateTime start = QDateTime::currentDateTime();
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const int64_t ms = fed.elapsed();
        history.addReport(ms, start.addMSecs(ms), 12.0 + std::sin(static_cast<double>(ms) / 300.0), 1.5);
    });
    feeder.start(20);
    logWindow.show();
    live.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&logWindow));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&live));

    const int logBefore = logWindow.redraws(), liveBefore = live.redraws();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(3000);  // the stretch of event loop over which the redraws are counted
    const double intervals = static_cast<double>(clock.elapsed()) / HistoryWindow::redrawIntervalMs;
    // One per interval of the pace, one more for where the stretch cuts it, and
    // one for a coarse timer's leeway (it may fire up to 5 % early).
    const int bound = static_cast<int>(std::ceil(intervals)) + 2;
    EXPECT_LE(logWindow.redraws() - logBefore, bound);
    EXPECT_LE(live.redraws() - liveBefore, bound);
    EXPECT_GE(live.redraws() - liveBefore, 1);  // the live one follows its history all the same
}

TEST(HistoryWindow, ALogFileReadBackIsTitledByItsHeader) {
    QByteArray bytes =
        ";File: \t/lab/burn-in.time\r\n;Title: \tBench 2\r\n;IP Address: \t127.0.0.1\r\n"
        ";PSU IDN: \tDELTA SIM,PS 70-24,SIM1,1.0\r\n;PSU PUD: \t\r\n"
        ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";
    for (int i = 1; i <= 40; ++i)
        bytes += QDateTime(QDate(2026, 12, 14), QTime(8, 0)).addSecs(360 * i).toString(Qt::ISODate).toLatin1() +
                 QStringLiteral("\t%1\t%2\t%3\t1.60\t1.50\t1.40\t0\r\n")
                     .arg(12.5 + i % 3)
                     .arg(12.0 + i % 3)
                     .arg(11.5 + i % 3)
                     .toLatin1();
    // Rows written without samples (today's "----", an older log's minimum above
    // its maximum) are left out.
    bytes += "2026-12-14T12:06:00\t0.00\t0.00\t10000000.00\t0.00\t0.00\t10000000.00\t0\r\n";
    bytes += "2026-12-14T12:12:00\t0.00\t0.00\t----\t0.00\t0.00\t----\t0\r\n";
    HistoryWindow w(logOf(bytes), "/lab/Data/2026-12-14_08-00-14.txt", QStringLiteral("Zarn PSU Q4400"));
    EXPECT_EQ(w.windowTitle(), "Bench 2 - DELTA SIM,PS 70-24,SIM1,1.0");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const HistoryChartData& drawn = w.drawnData();
    ASSERT_EQ(drawn.bands.size(), 2u);
    EXPECT_EQ(drawn.bands[0].name, "Voltage");
    EXPECT_EQ(drawn.bands[1].name, "Current");
    for (const ChartBand& band : drawn.bands) EXPECT_EQ(band.timeMs.size(), 40u);
    for (QAbstractAxis* axis : w.chart()->axes(Qt::Vertical))
        EXPECT_LT(static_cast<QValueAxis*>(axis)->max(), 100.0);  // the empty row's 1e7 stays out
    LogFileHeader anonymous;
    EXPECT_EQ(logWindowTitle(anonymous, "/lab/Data/2026-12-14_08-00-14.txt"), "2026-12-14_08-00-14.txt");
    // What the supply said is shown on one line of at most 80 characters.
    LogFileHeader chatty;
    chatty.title = "Bench\n2";
    chatty.identity = QString(200'000, QLatin1Char('D'));
    const QString title = logWindowTitle(chatty, "/lab/Data/x.txt");
    EXPECT_TRUE(title.startsWith("Bench 2 - DDDD"));
    EXPECT_LE(title.size(), 2 * 80 + 3);
    EXPECT_TRUE(w.grab().toImage().save(pictureFolder() + "/log_chart_window.png"));
}

// Rows at both ends of the years a log may carry: the time axis keeps a handful
// of ticks (each one is laid out and drawn), however long the span.
TEST(HistoryWindow, ALogSpanningCenturiesKeepsAFewTicks) {
    QByteArray bytes =
        ";File: \t\r\n;Title: \t\r\n;IP Address: \t\r\n;PSU IDN: \t\r\n;PSU PUD: \t\r\n"
        ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";
    for (const char* time : {"1970-01-02T00:00:00", "2026-12-14T08:00:00", "2200-12-30T00:00:00"})
        bytes += QByteArray(time) + "\t12.50\t12.00\t11.50\t1.60\t1.50\t1.40\t0\r\n";
    HistoryWindow w(logOf(bytes), "/lab/Data/centuries.txt", QStringLiteral("Zarn PSU Q4400"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* timeAxis = qobject_cast<QDateTimeAxis*>(w.chart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(timeAxis);
    EXPECT_LE(timeAxis->tickCount(), 9);
    // Centuries in some thousands of buckets: the points stand for long spans, and
    // the axis holds them all.
    const ChartBand& volts = w.drawnData().bands.at(0);
    ASSERT_EQ(volts.timeMs.size(), 3u);
    EXPECT_LE(timeAxis->min().toMSecsSinceEpoch(), volts.timeMs.front());
    EXPECT_GE(timeAxis->max().toMSecsSinceEpoch(), volts.timeMs.back());
    EXPECT_GT(timeAxis->max().date().year() - timeAxis->min().date().year(), 200);
    EXPECT_FALSE(w.grab().toImage().isNull());
}

// The front panel's chart exports what it shows: its points as CSV under the
// comment lines (title, supply, the span of its measurements), itself as PNG
// under a title line.
TEST(MeasurementChartExport, PointsAsCsvAndTheChartAsPng) {
    MeasurementChart chart;
    chart.resize(460, 208);
    chart.exportHeading = [] { return ExportHeading{"Bench 2", "DELTA SIM,PS 70-24,SIM1,1.0", "Zarn PSU"}; };
    chart.addDemonstrationPoints();
    chart.clearPoints();  // the double click: the demonstration is gone, with no time of its own
    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    chart.appendMeasurement(12.0, 0.5, 6.0, 24.0);
    chart.appendMeasurement(12.25, 0.75, 9.1875, 16.3333333333);
    const int64_t after = QDateTime::currentMSecsSinceEpoch();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(chart.exportCsv(dir.filePath("c.csv")), QString());
    const QList<QByteArray> lines = psutest::readBytes(dir.filePath("c.csv")).split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "# Title,Bench 2");
    EXPECT_EQ(lines[1], "# Supply,\"DELTA SIM,PS 70-24,SIM1,1.0\"");
    const auto within = [&](const QByteArray& line, const char* key) {
        const QDateTime t = QDateTime::fromString(QString::fromUtf8(line.mid(static_cast<qsizetype>(std::strlen(key)))),
                                                  Qt::ISODateWithMs);
        return t.isValid() && t.toMSecsSinceEpoch() >= before && t.toMSecsSinceEpoch() <= after;
    };
    EXPECT_TRUE(within(lines[2], "# From,")) << lines[2].toStdString();
    EXPECT_TRUE(within(lines[3], "# To,")) << lines[3].toStdString();
    EXPECT_EQ(lines.mid(4).join('\n'),
              "point,V,A,W,Ohm\n"
              "1,12,0.5,6,24\n"
              "2,12.25,0.75,9.1875,16.333333\n");
    ASSERT_EQ(chart.exportPng(dir.filePath("c.png")), QString());
    const QImage png(dir.filePath("c.png"));
    EXPECT_EQ(png.width(), chart.width());
    EXPECT_GT(png.height(), chart.height() + 10);  // the title line, wrapped to the chart's width
    int dark = 0;
    for (int x = 0; x < png.width(); ++x) dark += qGray(png.pixel(x, 8)) < 128;
    EXPECT_GT(dark, 5);
    EXPECT_TRUE(png.save(pictureFolder() + "/chart_export.png"));
    EXPECT_TRUE(chart.exportCsv("/nonexistent/folder/c.csv").contains("/nonexistent/folder/c.csv"));
}

// A PNG beyond 64 megapixels is refused with a message before anything is drawn,
// in the History window and in the front panel's chart; the limit itself passes.
TEST(PngExport, PicturesBeyondSixtyFourMegapixelsAreRefusedBeforeTheyAreDrawn) {
    const struct {
        QSize size;
        bool refused;
    } sizes[] = {{{8000, 8000}, false}, {{16000, 4000}, false}, {{8001, 8000}, true}, {{16000, 16000}, true}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size.width());
        EXPECT_EQ(!pngSizeProblem(c.size).isEmpty(), c.refused);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RunHistory history;
    history.addReport(0, QDateTime(QDate(2026, 12, 16), QTime(8, 0)), 12.0, 1.5);
    HistoryWindow w(history, QStringLiteral("Zarn PSU Q4400"));
    const QString typed = w.exportPng(dir.filePath("h.png"), QSize(9000, 8000));
    EXPECT_TRUE(typed.contains("9000 x 8000")) << typed.toStdString();
    EXPECT_TRUE(typed.contains("64 megapixels")) << typed.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("h.png")));

    MeasurementChart chart;
    chart.resize(9000, 8000);
    const QString grabbed = chart.exportPng(dir.filePath("c.png"));
    EXPECT_TRUE(grabbed.contains("64 megapixels")) << grabbed.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("c.png")));
}
