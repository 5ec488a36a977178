/*
 * Draws voltage, current, power and resistance as four lines, each on its own value axis and all
 * over one hidden axis of point numbers. A new measurement pushes out the oldest points once the
 * limit is reached, takes the next number and ends in a rescale, which refits the axes to the
 * points now held. Clearing and the demonstration curve end in the same rescale, so other code
 * that changes the points must call it too. The context menu exports the points as CSV or the
 * widget's picture as PNG, both built in memory before they are saved.
 */
#include "gui/measurement_chart.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QLocale>
#include <QMouseEvent>
#include <QValueAxis>
#include <QtCharts/QChart>
#include <cmath>

#include "gui/file_export.h"
#include "history/csv_export.h"

namespace psu {

namespace {

// The fixed look of one series and its axis. The intervals are the number of parts aimed at;
// axisScale may settle on fewer.
struct SeriesLook {
    const char* title;
    const char* labelFormat;
    QColor line;
    int lineWidth;
    QColor ticks;
    QColor axisLine;
    int axisLineWidth;
    int intervals;
    Qt::Alignment side;
};

// The rows must stand in the order of the series indexes (voltageIndex and so on), since the
// constructor, rescale and the CSV headings go by position.
const std::array<SeriesLook, MeasurementChart::seriesCount>& looks() {
    static const std::array<SeriesLook, MeasurementChart::seriesCount> table{{
        {"V", "%.9g V", QColor(0, 64, 128), 2, QColor(0, 0, 255), QColor(128, 255, 255), 2, 10, Qt::AlignLeft},
        {"A", "%.9g A", QColor(128, 0, 0), 2, QColor(128, 0, 0), QColor(128, 0, 0), 2, 4, Qt::AlignLeft},
        {"P", "%.9g W", QColor(128, 0, 255), 1, QColor(128, 0, 255), QColor(128, 0, 255), 1, 4, Qt::AlignRight},
        {"R", "%.9g \u03A9", QColor(255, 128, 0), 1, QColor(255, 128, 0), QColor(255, 128, 0), 1, 4, Qt::AlignRight},
    }};
    return table;
}

// 1, 2, 2.5 or 5 times a power of ten, not below raw.
double roundStep(double raw) {
    // Splits raw into a power of ten and a factor from 1 up to 10: 0.12 is 1.2 times 0.1, which
    // rounds up to 2 and gives 0.2. Raw must be above 0 for the logarithm; axisScale sees to that.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    // Stays at 10 for a factor above 5, so 7.5 becomes 10.
    double nice = 10.0;
    if (f <= 1.0)
        nice = 1.0;
    else if (f <= 2.0)
        nice = 2.0;
    else if (f <= 2.5)
        nice = 2.5;
    else if (f <= 5.0)
        nice = 5.0;
    return nice * magnitude;
}

}  // namespace

// Finds a round top for an axis from 0 and the number of steps up to it. For 12.3 with 10
// intervals the raw step 1.23 becomes 2, 12.3 / 2 = 6.15 rounds up to 7 steps, and the top is 14.
// As the step is never rounded down, the count does not exceed the intervals asked for.
AxisScale axisScale(double largest, int intervals) {
    // Nothing above 0 (empty, or the sine's lower half only): one unit, as the
    // axis has its lower bound fixed at 0.
    if (!(largest > 0.0) || !std::isfinite(largest)) largest = 1.0;
    const double step = roundStep(largest / intervals);
    // The small subtraction absorbs rounding noise: a quotient of 6.0000000001 that should be 6
    // would otherwise add an empty interval at the top.
    int n = static_cast<int>(std::ceil(largest / step - 1e-9));
    if (n < 1) n = 1;
    return {n * step, n};
}

// Built with its own chart: a chart replaced later with setChart() is released, not deleted.
MeasurementChart::MeasurementChart(QWidget* parent) : QChartView(new QChart(), parent) {
    QChart* chart = this->chart();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 2, 0, 0));
    chart->setBackgroundRoundness(0);
    // The marks are written with "." whatever the user's locale; the localised
    // path is the one that keeps the unit text (the omega) intact.
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale::c());
    setRenderHint(QPainter::Antialiasing);

    // Shared by the four series, so their points line up. It counts points, not time, and stays
    // hidden.
    pointAxis_ = new QValueAxis(chart);
    pointAxis_->setVisible(false);
    pointAxis_->setGridLineVisible(false);
    chart->addAxis(pointAxis_, Qt::AlignBottom);

    QFont labelFont = font();
    labelFont.setPixelSize(8);
    QFont titleFont = labelFont;
    titleFont.setBold(true);

    for (int i = 0; i < seriesCount; ++i) {
        const SeriesLook& look = looks()[i];
        auto* s = new QLineSeries(chart);
        s->setName(QString::fromUtf8(look.title));
        QPen pen(look.line);
        pen.setWidth(look.lineWidth);
        s->setPen(pen);
        // Added in this order, power and resistance are drawn over voltage and current.
        chart->addSeries(s);

        auto* axis = new QValueAxis(chart);
        axis->setTitleText(QString::fromUtf8(look.title));
        axis->setTitleFont(titleFont);
        axis->setTitleBrush(look.ticks);
        axis->setLabelFormat(QString::fromUtf8(look.labelFormat));
        axis->setLabelsFont(labelFont);
        axis->setLabelsColor(look.ticks);
        // Four axes share 460 pixels; a short mark reaching into the neighbouring
        // axis beats a mark elided to "...".
        axis->setTruncateLabels(false);
        QPen axisPen(look.axisLine);
        axisPen.setWidth(look.axisLineWidth);
        axis->setLinePen(axisPen);
        axis->setGridLineVisible(false);
        axis->setMinorGridLineVisible(false);
        // A placeholder until the first rescale. Ticks stand at both ends, so 10 intervals need 11
        // ticks.
        axis->setRange(0.0, 1.0);
        axis->setTickCount(look.intervals + 1);
        chart->addAxis(axis, look.side);
        // Attaching works only once both the series and the axis belong to the chart, so it
        // follows addSeries and addAxis.
        s->attachAxis(pointAxis_);
        s->attachAxis(axis);

        series_[i] = s;
        axes_[i] = axis;
    }
    // Second names for the same objects, which the chart owns.
    voltageSeries = series_[voltageIndex];
    currentSeries = series_[currentIndex];
    powerSeries = series_[powerIndex];
    resistanceSeries = series_[resistanceIndex];
}

// Adds 101 points of a sine with a different period to each series; the negative halves fall below
// the axes, which start at 0.
void MeasurementChart::addDemonstrationPoints() {
    for (int i = 0; i <= 100; ++i) {
        const std::array<double, seriesCount> y{std::sin(i / 10.0), std::sin(i / 8.0), std::sin(i / 6.0),
                                                std::sin(i / 12.0)};
        for (int k = 0; k < seriesCount; ++k) {
            QLineSeries* s = series_[k];
            const double x = s->count() > 0 ? s->at(s->count() - 1).x() + 1.0 : 1.0;
            s->append(x, y[k]);
        }
    }
    rescale();
}

// At maxPoints the oldest point of each series goes before the new one is added, so the length
// holds steady. The voltage count decides for all four, as they are filled together.
void MeasurementChart::appendMeasurement(double volt, double curr, double power, double resistance) {
    if (voltageSeries->count() > maxPoints - 1) {
        for (QLineSeries* s : series_) {
            if (s->count() > 0) s->remove(0);
        }
    }
    const std::array<double, seriesCount> y{volt, curr, power, resistance};
    for (int k = 0; k < seriesCount; ++k) {
        QLineSeries* s = series_[k];
        // Numbered on from the last point rather than from the count, which stops growing at the
        // limit and would then repeat the same x.
        const double x = s->count() > 0 ? s->at(s->count() - 1).x() + 1.0 : 1.0;
        s->append(x, y[k]);
    }
    rescale();
}

// The next point is numbered 1 again, and with no points the rescale returns the axes to 0 to 1.
void MeasurementChart::clearPoints() {
    for (QLineSeries* s : series_) s->clear();
    rescale();
}

// An index out of range is ignored. A hidden series keeps its axis, goes on receiving points and
// is still scaled and written to the CSV.
void MeasurementChart::toggleSeries(int index) {
    if (index < 0 || index >= seriesCount) return;
    series_[index]->setVisible(!series_[index]->isVisible());
}

void MeasurementChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QChartView::mouseDoubleClickEvent(event);
}

// Fits each value axis to its own largest point and the shared point axis to the range of all
// series, hidden ones included.
void MeasurementChart::rescale() {
    double first = 0.0;
    double last = 1.0;
    bool any = false;
    for (int k = 0; k < seriesCount; ++k) {
        QLineSeries* s = series_[k];
        double largest = 0.0;
        // Starting from 0, the comparison passes over negative values and NaN; an infinite one
        // gets through, and axisScale then falls back to 1.
        for (const QPointF& p : s->points()) {
            if (p.y() > largest) largest = p.y();
        }
        if (s->count() > 0) {
            // Point numbers only rise within a series, so its first and last points are its
            // extremes.
            const double a = s->at(0).x();
            const double b = s->at(s->count() - 1).x();
            first = any ? std::min(first, a) : a;
            last = any ? std::max(last, b) : b;
            any = true;
        }
        const AxisScale scale = axisScale(largest, looks()[k].intervals);
        axes_[k]->setRange(0.0, scale.top);
        // Set along with the range so that the marks fall on round values: a top of 14 in 7 steps
        // gets 8 ticks, 2 apart.
        axes_[k]->setTickCount(scale.intervals + 1);
    }
    // A single point, or none, would leave the axis without width; one point at 1 gives 1 to 2.
    if (!any || last <= first) last = first + 1.0;
    pointAxis_->setRange(first, last);
}

// Writes the points of all four series as held, in the order of the column headings, whether or
// not they are switched on.
QString MeasurementChart::exportCsv(const QString& path) const {
    std::vector<std::vector<std::pair<double, double>>> points(seriesCount);
    for (int i = 0; i < seriesCount; ++i)
        for (const QPointF& p : series_[static_cast<std::size_t>(i)]->points()) points[static_cast<std::size_t>(i)].emplace_back(p.x(), p.y());
    const std::string text = chartCsv({"V", "A", "W", "Ohm"}, points);
    return saveBytesAtomically(path, QByteArray::fromStdString(text));
}

// Captures the widget as it stands, at its present size and without the series switched off.
QString MeasurementChart::exportPng(const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!grab().save(&buffer, "PNG")) return QStringLiteral("The chart could not be made into a PNG.");
    return saveBytesAtomically(path, bytes);
}

void MeasurementChart::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* csv = menu.addAction(QStringLiteral("Export CSV..."));
    csv->setObjectName(QStringLiteral("chartcsvmn"));
    QAction* png = menu.addAction(QStringLiteral("Export PNG..."));
    png->setObjectName(QStringLiteral("chartpngmn"));
    // Blocks until the menu closes and returns null when nothing was chosen. The menu owns both
    // actions, so they can still be compared while it is in scope.
    QAction* chosen = menu.exec(event->globalPos());
    if (!chosen) return;
    // The time is written with dashes because a colon is not allowed in Windows file names.
    const QString base = QStringLiteral("chart-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const bool asCsv = chosen == csv;
    const QString path = asCsv ? askExportPath(this, exportFolder, base, QStringLiteral("CSV data (*.csv)"), QStringLiteral(".csv"))
                               : askExportPath(this, exportFolder, base, QStringLiteral("PNG image (*.png)"), QStringLiteral(".png"));
    if (path.isEmpty()) return;
    const QString error = asCsv ? exportCsv(path) : exportPng(path);
    if (!error.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, messageCaption, error, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

}  // namespace psu
