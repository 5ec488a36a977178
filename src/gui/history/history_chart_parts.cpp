#include "gui/history/history_chart_parts.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>

namespace psu {

HistoryChartView::HistoryChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(true);
}

void HistoryChartView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps == 0) return;
    chart()->zoom(steps > 0 ? 1.25 : 0.8);
    event->accept();
}

void HistoryChartView::mouseMoveEvent(QMouseEvent* event) {
    // At once when the pointer reaches a mark, not only after the tooltip delay.
    if (event->buttons() == Qt::NoButton)
        showMarkTip(event->position().toPoint(), event->globalPosition().toPoint(), false);
    QChartView::mouseMoveEvent(event);
}

bool HistoryChartView::viewportEvent(QEvent* event) {
    // The scene would answer with its items' tooltips, which are none, and so
    // hide the mark's tip a moment after it came up.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        showMarkTip(help->pos(), help->globalPos(), true);
        return true;
    }
    return QChartView::viewportEvent(event);
}

void HistoryChartView::showMarkTip(QPoint at, QPoint global, bool hideElsewhere) {
    QString text;
    QRect area;
    if (marksAt && marksAt(at, text, area))
        QToolTip::showText(global, text, viewport(), area, markTipMs);
    else if (hideElsewhere)
        QToolTip::hideText();
}

BandLayer::BandLayer(QChart* chart, QDateTimeAxis* timeAxis)
    : QGraphicsItem(chart), chart_(chart), timeAxis_(timeAxis) {
    setZValue(1);  // above the grid, below the legend and the event marks
    setFlag(QGraphicsItem::ItemIsSelectable, false);
    setAcceptedMouseButtons(Qt::NoButton);
}

QRectF BandLayer::boundingRect() const { return chart_->plotArea(); }

void BandLayer::changed() {
    prepareGeometryChange();
    update();
}

void BandLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!data) return;
    const QRectF area = chart_->plotArea();
    if (area.width() < 2 || area.height() < 2) return;
    const double t0 = static_cast<double>(timeAxis_->min().toMSecsSinceEpoch());
    const double t1 = static_cast<double>(timeAxis_->max().toMSecsSinceEpoch());
    if (!(t1 > t0)) return;
    painter->save();
    // Whole pixels for the clip and the rectangles: that keeps the raster engine
    // on its fast path (a fractional clip turns every fill into a path fill).
    painter->setClipRect(area.toAlignedRect());
    const double xScale = area.width() / (t1 - t0);
    for (std::size_t b = 0; b < bands.size() && b < data->bands.size(); ++b) {
        if (!bands[b].visible) continue;
        const ChartBand& band = data->bands[b];
        const double v0 = bands[b].axis->min(), v1 = bands[b].axis->max();
        if (!(v1 > v0)) continue;
        const double yScale = area.height() / (v1 - v0);
        const auto x = [&](int64_t t) { return area.left() + (static_cast<double>(t) - t0) * xScale; };
        const auto y = [&](double v) { return area.bottom() - (v - v0) * yScale; };
        // The band: one rectangle per point, as wide as the space to the next,
        // so it reads as one surface (rectangles fill on the fast path).
        QColor fill = bands[b].colour;
        fill.setAlpha(70);
        const std::size_t n = band.timeMs.size();
        const double pitch =
            n > 1 ? std::max(1.0, (x(band.timeMs.back()) - x(band.timeMs.front())) / static_cast<double>(n - 1)) : 2.0;
        painter->setRenderHint(QPainter::Antialiasing, false);
        for (std::size_t k = 0; k < n; ++k) {
            const double px = x(band.timeMs[k]);
            // A band thinner than a pixel is still drawn: a flat run shows.
            double top = y(band.max[k]), bottom = y(band.min[k]);
            if (bottom - top < 1.0) top -= 0.5, bottom += 0.5;
            painter->fillRect(QRectF(px - pitch / 2, top, pitch, bottom - top).toAlignedRect(), fill);
        }
        // The mean: a line one pixel wide, broken where the samples pause. A wider
        // antialiased pen goes through the general stroker and costs ten times more.
        painter->setPen(QPen(bands[b].colour.darker(115), 1));
        painter->setRenderHint(QPainter::Antialiasing, true);
        QVector<QLineF> segments;
        segments.reserve(static_cast<qsizetype>(n));
        for (std::size_t k = 1; k < n; ++k) {
            if (band.gapMs > 0 && band.timeMs[k] - band.timeMs[k - 1] > band.gapMs) continue;
            segments.append(QLineF(x(band.timeMs[k - 1]), y(band.mean[k - 1]), x(band.timeMs[k]), y(band.mean[k])));
        }
        if (n == 1)
            painter->drawPoint(QPointF(x(band.timeMs[0]), y(band.mean[0])));
        else
            painter->drawLines(segments);
    }
    painter->restore();
}

EventLabelLayer::EventLabelLayer(QChart* chart, QScatterSeries* marks)
    : QGraphicsItem(chart), chart_(chart), marks_(marks) {
    setZValue(2);  // over the bands, under the legend
    setAcceptedMouseButtons(Qt::NoButton);
    setVisible(false);  // shown only while a picture is made
}

QRectF EventLabelLayer::boundingRect() const { return chart_->plotArea(); }

void EventLabelLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    leftOut_ = drawn_ = 0;
    if (!events || !marks_->isVisible() || marks_->attachedAxes().size() < 2) return;
    const QRectF area = chart_->plotArea();
    QFont font = chart_->font();
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height();
    const double markTop = marks_->markerSize() / 2 + 3;  // the label starts above the mark
    const double room = area.height() - markTop - 4;
    if (room < 20) return;
    const auto* valueAxis = qobject_cast<const QValueAxis*>(marks_->attachedAxes().value(1));
    const double markY = valueAxis ? valueAxis->min() : 0.0;
    painter->save();
    painter->setClipRect(area);
    painter->setFont(font);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    double lastX = -1e9;
    for (const ChartEvent& e : *events) {
        const double x = chart_->mapToPosition(QPointF(static_cast<double>(e.timeMs), markY), marks_).x();
        if (x < area.left() || x > area.right()) continue;
        if (x - lastX < lineHeight + 1) {
            ++leftOut_;
            continue;
        }
        lastX = x;
        const QString text = metrics.elidedText(e.text.simplified(), Qt::ElideRight, room - 6);
        // Upwards from just above the mark, centred on it; at the plot's edges
        // moved in, so the label stays whole.
        const double at = std::clamp(x, area.left() + lineHeight / 2, area.right() - lineHeight / 2);
        painter->save();
        painter->translate(at, area.bottom() - markTop);
        painter->rotate(-90);
        const QRectF box(0, -lineHeight / 2, metrics.horizontalAdvance(text) + 6, lineHeight);
        painter->fillRect(box, QColor(255, 255, 255, 200));
        painter->setPen(colour);
        painter->drawText(box.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
        ++drawn_;
    }
    painter->restore();
}

}  // namespace psu
