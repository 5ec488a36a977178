#include "gui/front_panel/measurement_chart.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QLocale>
#include <QMouseEvent>
#include <QValueAxis>
#include <QtCharts/QChart>
#include <cmath>

#include "gui/widgets/file_export.h"
#include "gui/front_panel/measurement_chart_axes.h"
#include "history/csv_export.h"

namespace psu {

namespace {

struct SeriesLook {
    const char* title;
    const char* unit;  // each mark is "%.9g " and the unit
    QColor line;
    int lineWidth;
    QColor ticks;
    QColor axisLine;
    int axisLineWidth;
    int intervals;
    Qt::Alignment side;
};

const std::array<SeriesLook, MeasurementChart::seriesCount>& looks() {
    static const std::array<SeriesLook, MeasurementChart::seriesCount> table{{
        {"V", "V", QColor(0, 64, 128), 2, QColor(0, 0, 255), QColor(128, 255, 255), 2, 10, Qt::AlignLeft},
        {"A", "A", QColor(128, 0, 0), 2, QColor(128, 0, 0), QColor(128, 0, 0), 2, 4, Qt::AlignLeft},
        {"P", "W", QColor(128, 0, 255), 1, QColor(128, 0, 255), QColor(128, 0, 255), 1, 4, Qt::AlignRight},
        {"R", "\u03A9", QColor(255, 128, 0), 1, QColor(255, 128, 0), QColor(255, 128, 0), 1, 4, Qt::AlignRight},
    }};
    return table;
}

// 1, 2, 2.5 or 5 times a power of ten, not below raw.
double roundStep(double raw) {
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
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

// The series hold no points and keep the lines' looks only: a series with
// points lays itself out again on every change, outlining its whole line for
// mouse hits, which cost several times the drawing itself.
void MeasurementChart::paintLines(QPainter& painter) const {
    // The plot area in the viewport: the chart fills the view one to one.
    const QRectF area = viewportTransform().mapRect(chart()->plotArea());
    if (area.isEmpty()) return;
    // Half a pixel more, so lines along the edges are drawn whole, as the chart's own do.
    painter.setClipRect(area.adjusted(-0.5, -0.5, 0.5, 0.5));
    const double xMin = pointAxis_->min();
    const double xSpan = pointAxis_->max() - xMin;
    QList<QLineF> segments;
    // In series order: power and resistance over voltage and current.
    for (int k = 0; k < seriesCount; ++k) {
        const QLineSeries* s = series_[k];
        const QList<QPointF>& points = points_[k];
        if (!s->isVisible() || points.size() < 2) continue;
        const QValueAxis* axis = axes_[k];
        const double yMin = axis->min();
        const double ySpan = axis->max() - yMin;
        if (!(xSpan > 0) || !(ySpan > 0)) continue;
        const double dx = area.width() / xSpan;
        const double dy = area.height() / ySpan;
        // Placed by position: the first point at x = 1 of the point axis.
        const auto at = [&](qsizetype i) {
            return QPointF(area.left() + (static_cast<double>(i + 1) - xMin) * dx,
                           area.bottom() - (points[i].y() - yMin) * dy);
        };
        segments.resize(points.size() - 1);
        QPointF previous = at(0);
        for (qsizetype i = 1; i < points.size(); ++i) {
            const QPointF next = at(i);
            segments[i - 1] = QLineF(previous, next);
            previous = next;
        }
        painter.setPen(s->pen());
        painter.drawLines(segments);
    }
}

void MeasurementChart::paintEvent(QPaintEvent*) {
    // Everything but the lines changes only with an axis range, a mark, the
    // size or the looks: drawn once into a picture, then copied under the lines.
    const qreal ratio = viewport()->devicePixelRatioF();
    const QSize pixels = viewport()->size() * ratio;
    if (stillPartsStale_ || stillParts_.size() != pixels || stillParts_.devicePixelRatio() != ratio) {
        stillParts_ = QPixmap(pixels);
        stillParts_.setDevicePixelRatio(ratio);
        stillParts_.fill(palette().color(QPalette::Window));
        QPainter still(&stillParts_);
        still.setRenderHints(renderHints());
        const QRect all = viewport()->rect();
        render(&still, QRectF(all), all, Qt::IgnoreAspectRatio);
        paintChartAxes(still, axesLayout_, axisLooks(), markFont_, titleFont_);
        stillPartsStale_ = false;
    }
    QPainter painter(viewport());
    painter.drawPixmap(QPoint(0, 0), stillParts_);
    painter.setRenderHints(renderHints());
    paintLines(painter);
}

AxisScale axisScale(double largest, int intervals) {
    // Nothing above 0 (empty, or the sine's lower half only): one unit, as the
    // axis has its lower bound fixed at 0.
    if (!(largest > 0.0) || !std::isfinite(largest)) largest = 1.0;
    const double step = roundStep(largest / intervals);
    int n = static_cast<int>(std::ceil(largest / step - 1e-9));
    if (n < 1) n = 1;
    return {n * step, n};
}

// Built with its own chart: a chart replaced later with setChart() is released, not deleted.
MeasurementChart::MeasurementChart(QWidget* parent) : QChartView(new QChart(), parent) {
    QChart* chart = this->chart();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    setRenderHint(QPainter::Antialiasing);

    pointAxis_ = new QValueAxis(chart);
    pointAxis_->setVisible(false);
    pointAxis_->setGridLineVisible(false);
    chart->addAxis(pointAxis_, Qt::AlignBottom);

    markFont_ = font();
    markFont_.setPixelSize(8);
    titleFont_ = markFont_;
    titleFont_.setBold(true);

    for (int i = 0; i < seriesCount; ++i) {
        const SeriesLook& look = looks()[i];
        auto* s = new QLineSeries(chart);
        s->setName(QString::fromUtf8(look.title));
        QPen pen(look.line);
        pen.setWidth(look.lineWidth);
        s->setPen(pen);
        // Added in this order, power and resistance are drawn over voltage and current.
        chart->addSeries(s);

        // The axis holds the range; the chart draws it (measurement_chart_axes).
        auto* axis = new QValueAxis(chart);
        axis->setTitleText(QString::fromUtf8(look.title));
        axis->setRange(0.0, 1.0);
        axis->setTickCount(look.intervals + 1);
        axis->setVisible(false);
        chart->addAxis(axis, look.side);
        s->attachAxis(pointAxis_);
        s->attachAxis(axis);

        series_[i] = s;
        axes_[i] = axis;
    }
    // The lines are not in the scene: whatever changes in it changes the still parts.
    connect(scene(), &QGraphicsScene::changed, this, [this] {
        stillPartsStale_ = true;
        viewport()->update();
    });
    for (QLineSeries* s : series_) connect(s, &QLineSeries::visibleChanged, viewport(), qOverload<>(&QWidget::update));
    voltageSeries = series_[voltageIndex];
    currentSeries = series_[currentIndex];
    powerSeries = series_[powerIndex];
    resistanceSeries = series_[resistanceIndex];
}

namespace {

void appendAfterLast(QList<QPointF>& points, double y) {
    points.append(QPointF(points.isEmpty() ? 1.0 : points.last().x() + 1.0, y));
}

}  // namespace

void MeasurementChart::addDemonstrationPoints() {
    for (int i = 0; i <= 100; ++i) {
        const std::array<double, seriesCount> y{std::sin(i / 10.0), std::sin(i / 8.0), std::sin(i / 6.0),
                                                std::sin(i / 12.0)};
        for (int k = 0; k < seriesCount; ++k) appendAfterLast(points_[k], y[k]);
    }
    stale_ = true;
    redraw();
}

void MeasurementChart::appendMeasurement(double volt, double curr, double power, double resistance) {
    if (points_[voltageIndex].size() > maxPoints - 1) {
        for (auto& p : points_) {
            if (!p.isEmpty()) p.removeFirst();
        }
    }
    const std::array<double, seriesCount> y{volt, curr, power, resistance};
    for (int k = 0; k < seriesCount; ++k) appendAfterLast(points_[k], y[k]);
    measuredAtMs_.append(QDateTime::currentMSecsSinceEpoch());
    while (measuredAtMs_.size() > points_[voltageIndex].size()) measuredAtMs_.removeFirst();
    stale_ = true;
    redraw();
}

void MeasurementChart::clearPoints() {
    for (auto& p : points_) p.clear();
    measuredAtMs_.clear();
    stale_ = true;
    redraw();
}

void MeasurementChart::toggleSeries(int index) {
    if (index < 0 || index >= seriesCount) return;
    series_[index]->setVisible(!series_[index]->isVisible());
}

void MeasurementChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QChartView::mouseDoubleClickEvent(event);
}

bool MeasurementChart::seen() const {
    const QWidget* top = window();
    return isVisible() && !(top && top->isMinimized());
}

void MeasurementChart::showEvent(QShowEvent* event) {
    QChartView::showEvent(event);
    // A restored window is told, not its children: the chart listens to it.
    if (window() != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        if (watchedWindow_ && watchedWindow_ != this) watchedWindow_->installEventFilter(this);
    }
    redraw();
}

bool MeasurementChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show))
        redraw();
    return QChartView::eventFilter(watched, event);
}

void MeasurementChart::redraw() {
    if (!stale_ || !seen()) return;
    stale_ = false;
    int count = 0;
    bool axesChanged = false;
    for (int k = 0; k < seriesCount; ++k) {
        double largest = 0.0;
        for (const QPointF& p : points_[k]) {
            if (p.y() > largest) largest = p.y();
        }
        count = std::max(count, static_cast<int>(points_[k].size()));
        const AxisScale scale = axisScale(largest, looks()[k].intervals);
        // Each change of an axis lays the axes out again: only real changes.
        if (axes_[k]->max() != scale.top || axes_[k]->min() != 0.0) {
            axes_[k]->setRange(0.0, scale.top);
            axesChanged = true;
        }
        if (axes_[k]->tickCount() != scale.intervals + 1) {
            axes_[k]->setTickCount(scale.intervals + 1);
            axesChanged = true;
        }
    }
    if (axesChanged) layOutAxes();
    // The hidden point axis spans the points by their place, 1 to the count, so
    // once the chart is full its range stays put while the points scroll through it.
    const double last = count > 1 ? count : 2.0;
    if (pointAxis_->min() != 1.0 || pointAxis_->max() != last) pointAxis_->setRange(1.0, last);
    viewport()->update();
}

ExportHeading MeasurementChart::heading() const {
    ExportHeading heading = exportHeading ? exportHeading() : ExportHeading{};
    heading.hasSpan = false;
    if (!measuredAtMs_.isEmpty()) heading.setSpan(measuredAtMs_.front(), measuredAtMs_.back());
    return heading;
}

std::vector<ChartAxisLook> MeasurementChart::axisLooks() const {
    std::vector<ChartAxisLook> out;
    for (int k = 0; k < seriesCount; ++k) {
        const SeriesLook& look = looks()[k];
        out.push_back({QString::fromUtf8(look.title), QString::fromUtf8(look.unit), look.ticks, look.axisLine,
                       look.axisLineWidth, look.side == Qt::AlignRight, axes_[k]->min(), axes_[k]->max(),
                       axes_[k]->tickCount() - 1});
    }
    return out;
}

void MeasurementChart::layOutAxes() {
    // Inside the chart's white background, which the chart's layout insets by its contents margins.
    qreal left = 0, top = 0, right = 0, bottom = 0;
    if (chart()->layout()) chart()->layout()->getContentsMargins(&left, &top, &right, &bottom);
    const QRectF area = QRectF(QPointF(0, 0), chart()->size()).adjusted(left, top, -right, -bottom);
    axesLayout_ = layOutChartAxes(area, axisLooks(), markFont_, titleFont_);
    if (chart()->plotArea() != axesLayout_.plot) chart()->setPlotArea(axesLayout_.plot);
    stillPartsStale_ = true;
    viewport()->update();
}

void MeasurementChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);  // the chart takes the view's size
    layOutAxes();
}

std::vector<ChartAxisText> MeasurementChart::axisTexts() const { return axesLayout_.texts; }

QString MeasurementChart::exportCsv(const QString& path) const {
    std::vector<std::vector<std::pair<double, double>>> points(seriesCount);
    for (int i = 0; i < seriesCount; ++i)
        for (const QPointF& p : points_[static_cast<std::size_t>(i)])
            points[static_cast<std::size_t>(i)].emplace_back(p.x(), p.y());
    const std::string text = chartCsv({"V", "A", "W", "Ohm"}, points, heading());
    return saveBytesAtomically(path, QByteArray::fromStdString(text));
}

QString MeasurementChart::exportPng(const QString& path) {
    // The title line above the chart, wrapped to its width (the chart is narrow).
    const QString title = exportTitleLine(heading());
    const QFontMetrics metrics(font());
    const QRect titleRect =
        metrics.boundingRect(QRect(4, 3, width() - 8, 10'000), Qt::AlignHCenter | Qt::TextWordWrap, title);
    const int titleHeight = title.isEmpty() ? 0 : titleRect.bottom() + 4;
    // The picture's size in device pixels: refuse before drawing it.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(width(), height() + titleHeight) * ratio).toSize();
    if (const QString problem = pngSizeProblem(pixels); !problem.isEmpty()) return problem;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(4, 3, width() - 8, titleHeight), Qt::AlignHCenter | Qt::TextWordWrap, title);
        painter.drawPixmap(0, titleHeight, grab());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return QStringLiteral("The chart could not be made into a PNG.");
    return saveBytesAtomically(path, bytes);
}

void MeasurementChart::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* csv = menu.addAction(QStringLiteral("Export CSV..."));
    csv->setObjectName(QStringLiteral("chartcsvmn"));
    QAction* png = menu.addAction(QStringLiteral("Export PNG..."));
    png->setObjectName(QStringLiteral("chartpngmn"));
    QAction* chosen = menu.exec(event->globalPos());
    if (!chosen) return;
    const QString base =
        QStringLiteral("chart-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const bool asCsv = chosen == csv;
    const QString path =
        asCsv ? askExportPath(this, exportFolder, base, QStringLiteral("CSV data (*.csv)"), QStringLiteral(".csv"))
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
