#include "gui/history/history_window.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenuBar>
#include <QScreen>
#include <QScatterSeries>
#include <QStandardPaths>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "gui/widgets/file_export.h"
#include "gui/history/history_chart_parts.h"
#include "history/axis_labels.h"
#include "history/csv_export.h"
#include "history/log_history.h"
#include "history/run_history.h"

namespace psu {

namespace {

const QColor bandColours[] = {QColor(0, 64, 128), QColor(128, 0, 0), QColor(128, 0, 255)};

QColor faded(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

}  // namespace

QString logWindowTitle(const LogFileHeader& header, const QString& fileName) {
    // The header holds what the supply said: one line, and not a page of it.
    const auto shown = [](const QString& text) {
        QString line = text.simplified();
        if (line.size() > 80) line = line.left(77) + QStringLiteral("...");
        return line;
    };
    QStringList parts;
    if (!header.title.trimmed().isEmpty()) parts << shown(header.title);
    if (!header.identity.trimmed().isEmpty()) parts << shown(header.identity);
    if (parts.isEmpty()) parts << shown(QFileInfo(fileName).fileName());
    return parts.join(QStringLiteral(" - "));
}

HistoryWindow::HistoryWindow(const RunHistory& history, const QString& messageCaption, QWidget* parent)
    : QMainWindow(parent), messageCaption_(messageCaption) {
    source_ = [&history](std::size_t maxPoints) { return chartDataOf(history, maxPoints); };
    csv_ = [&history](const ExportHeading& heading) { return historyCsv(history, heading); };
    exportHeading = [] { return ExportHeading{{}, {}, QStringLiteral("History")}; };
    revision_ = [&history] { return history.revision(); };
    exportBaseName_ =
        QStringLiteral("history-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm"));
    setWindowTitle(QStringLiteral("History"));
    exportFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    buildUi(true);
    buildSeries(RunHistory::seriesCount);
    startRedraws();
}

HistoryWindow::HistoryWindow(std::shared_ptr<const LogHistory> log, const QString& fileName,
                             const QString& messageCaption, QWidget* parent)
    : QMainWindow(parent), messageCaption_(messageCaption) {
    // The window holds the buckets read from the file, not the file: it may change or go.
    source_ = [log](std::size_t maxPoints) { return chartDataOf(*log, maxPoints); };
    csv_ = [log](const ExportHeading& heading) { return logCsv(*log, heading); };
    exportHeading = [header = log->header, name = QFileInfo(fileName).fileName()] {
        return ExportHeading{header.title, header.identity, name};
    };
    revision_ = [] { return uint64_t{0}; };
    exportBaseName_ = QFileInfo(fileName).completeBaseName();
    setWindowTitle(logWindowTitle(log->header, fileName));
    exportFolder = QFileInfo(fileName).absolutePath();
    buildUi(false);
    buildSeries(source_(1).bands.size());
    startRedraws();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::startRedraws() {
    // The one place that redraws on its own: the pace of the timer is the most
    // it can happen, whatever moves the history or the plot area.
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setObjectName(QStringLiteral("historyRedrawTimer"));
    connect(redrawTimer_, &QTimer::timeout, this, &HistoryWindow::redrawIfChanged);
    redrawTimer_->start(redrawIntervalMs);
    redrawIfChanged();
}

HistoryChartData HistoryWindow::fetch() {
    // One point per two pixels of the plot: more would only cost drawing time.
    pointsWidth_ = std::max(100.0, chart()->plotArea().width());
    return source_(static_cast<std::size_t>(pointsWidth_) / 2);
}

QChart* HistoryWindow::chart() const { return view_->chart(); }

void HistoryWindow::buildUi(bool live) {
    setObjectName(live ? QStringLiteral("historyWindow") : QStringLiteral("logChartWindow"));
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    view_ = new HistoryChartView(chart, this);
    view_->setObjectName(QStringLiteral("historyChart"));
    setCentralWidget(view_);
    // The designed size where it fits; on a small or scaled screen, the screen's
    // available area with room for a window manager's frame.
    QSize size(900, 520);
    if (const QScreen* shown = screen()) size = size.boundedTo(shown->availableGeometry().size() - QSize(16, 48));
    resize(size);

    QMenu* chartMenu = menuBar()->addMenu(QStringLiteral("&Chart"));
    QAction* reset = chartMenu->addAction(QStringLiteral("&Reset zoom"), this, &HistoryWindow::resetZoom);
    reset->setShortcut(QKeySequence(Qt::Key_Home));
    if (live) {
        chartMenu->addAction(QStringLiteral("C&lear"), this, [this] {
            if (onClear) onClear();
            resetZoom();
        });
    }
    chartMenu->addSeparator();
    chartMenu->addAction(QStringLiteral("Close"), this, &QWidget::close);
    QMenu* exportMenu = menuBar()->addMenu(QStringLiteral("&Export"));
    exportMenu->addAction(QStringLiteral("Chart as &PNG..."), this, &HistoryWindow::askExportPng);
    exportMenu->addAction(QStringLiteral("Chart as &SVG..."), this, &HistoryWindow::askExportSvg);
    exportMenu->addAction(QStringLiteral("Data as &CSV..."), this, &HistoryWindow::askExportCsv);
}

void HistoryWindow::buildSeries(std::size_t bandCount) {
    QChart* c = chart();
    timeAxis_ = new QDateTimeAxis;
    timeAxis_->setFormat(QStringLiteral("dd.MM. HH:mm:ss"));
    timeAxis_->setTickCount(6);
    c->addAxis(timeAxis_, Qt::AlignBottom);
    const HistoryChartData names = source_(1);
    for (std::size_t i = 0; i < bandCount && i < names.bands.size(); ++i) {
        const ChartBand& b = names.bands[i];
        const QColor colour = bandColours[i % std::size(bandColours)];
        BandSeries s;
        s.legendCarrier = new QLineSeries;
        s.legendCarrier->setName(b.name + QStringLiteral(" (") + b.unit + QLatin1Char(')'));
        QPen pen(colour);
        pen.setWidth(2);
        s.legendCarrier->setPen(pen);
        s.axis = new QValueAxis;
        s.axis->setTitleText(b.unit);
        s.axis->setLabelsColor(colour);
        s.axis->setLinePenColor(colour);
        // Ticks on round numbers however the zoom leaves the range (labelValueAxis).
        s.axis->setTickType(QValueAxis::TicksDynamic);
        s.axis->setGridLineVisible(i == 0);
        c->addSeries(s.legendCarrier);
        c->addAxis(s.axis, i == 0 ? Qt::AlignLeft : Qt::AlignRight);
        s.legendCarrier->attachAxis(timeAxis_);
        s.legendCarrier->attachAxis(s.axis);
        bands_.push_back(s);
    }
    eventSeries_ = new QScatterSeries;
    eventSeries_->setName(QStringLiteral("Events"));
    eventSeries_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    eventSeries_->setMarkerSize(9);
    eventSeries_->setColor(QColor(230, 140, 0));
    eventSeries_->setBorderColor(QColor(120, 60, 0));
    c->addSeries(eventSeries_);
    eventSeries_->attachAxis(timeAxis_);
    if (!bands_.empty()) eventSeries_->attachAxis(bands_.front().axis);
    view_->marksAt = [this](QPoint at, QString& text, QRect& area) { return marksAt(at, text, area); };

    labels_ = new EventLabelLayer(c, eventSeries_);
    labels_->events = &events_;
    labels_->colour = QColor(120, 60, 0);
    layer_ = new BandLayer(c, timeAxis_);
    layer_->data = &drawn_;
    for (std::size_t i = 0; i < bands_.size(); ++i)
        layer_->bands.push_back({bands_[i].axis, bandColours[i % std::size(bandColours)], true});
    // Zoom and resizes move the axes and the plot area: the layer and the labels follow.
    connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, [this] {
        layer_->changed();
        labelTimeAxis();
    });
    for (std::size_t i = 0; i < bands_.size(); ++i)
        connect(bands_[i].axis, &QValueAxis::rangeChanged, this, [this, i] {
            layer_->changed();
            labelValueAxis(i);
        });
    connect(c, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        layer_->changed();
        for (std::size_t i = 0; i < bands_.size(); ++i) labelValueAxis(i);
        // The number of points follows the plot's width: fetch them again when it
        // changed by more than a tenth (not for the pixel or two that axis labels
        // move). Only at the next tick: a redraw moves the axes, which moves the
        // plot area, and redrawing from here would chase its own tail.
        const double width = std::max(100.0, area.width());
        if (std::abs(width - pointsWidth_) > pointsWidth_ / 10) refetchDue_ = true;
    });

    // One legend entry per quantity and one for the events. A switched-off entry
    // stays, faded.
    for (std::size_t i = 0; i < bands_.size(); ++i)
        for (QLegendMarker* m : c->legend()->markers(bands_[i].legendCarrier))
            connect(m, &QLegendMarker::clicked, this, [this, i] { toggleBand(static_cast<int>(i)); });
    for (QLegendMarker* m : c->legend()->markers(eventSeries_))
        connect(m, &QLegendMarker::clicked, this, [this, m] {
            eventSeries_->setVisible(!eventSeries_->isVisible());
            m->setVisible(true);
            m->setLabelBrush(QBrush(eventSeries_->isVisible() ? Qt::black : Qt::gray));
            QBrush b = m->brush();
            b.setColor(faded(b.color(), eventSeries_->isVisible() ? 255 : 60));
            m->setBrush(b);
        });
}

void HistoryWindow::toggleBand(int index) {
    if (index < 0 || index >= static_cast<int>(bands_.size())) return;
    BandSeries& s = bands_[static_cast<std::size_t>(index)];
    const bool show = !layer_->bands[static_cast<std::size_t>(index)].visible;
    layer_->bands[static_cast<std::size_t>(index)].visible = show;
    layer_->update();
    s.axis->setVisible(show);
    for (QLegendMarker* m : chart()->legend()->markers(s.legendCarrier)) {
        // Hiding a series hides its marker too: keep it, faded, so it can switch back.
        m->setVisible(true);
        m->setLabelBrush(QBrush(show ? Qt::black : Qt::gray));
        QPen pen = m->pen();
        pen.setColor(faded(pen.color(), show ? 255 : 60));
        m->setPen(pen);
        QBrush brush = m->brush();
        brush.setColor(faded(brush.color(), show ? 255 : 60));
        m->setBrush(brush);
    }
}

bool HistoryWindow::bandVisible(int index) const {
    return index >= 0 && index < static_cast<int>(layer_->bands.size()) &&
           layer_->bands[static_cast<std::size_t>(index)].visible;
}

void HistoryWindow::redrawIfChanged() {
    const uint64_t revision = revision_();
    if (drawnOnce_) {
        if (revision == drawnRevision_ && !refetchDue_) return;
        // Nobody sees a hidden or minimised window: draw when it shows again.
        if (!isVisible() || isMinimized()) return;
    }
    drawnOnce_ = true;
    drawnRevision_ = revision;
    refetchDue_ = false;
    draw(fetch());
}

void HistoryWindow::draw(HistoryChartData data) {
    ++redraws_;
    const bool zoomed = chart()->isZoomed();
    int64_t first = INT64_MAX, last = INT64_MIN;
    for (std::size_t i = 0; i < bands_.size() && i < data.bands.size(); ++i) {
        const ChartBand& b = data.bands[i];
        double low = INFINITY, high = -INFINITY;
        for (std::size_t k = 0; k < b.timeMs.size(); ++k) {
            low = std::min(low, b.min[k]);
            high = std::max(high, b.max[k]);
        }
        if (!b.timeMs.empty()) {
            first = std::min(first, b.timeMs.front());
            last = std::max(last, b.timeMs.back());
        }
        if (!zoomed) {
            if (!(low <= high)) low = 0, high = 1;
            const double pad = high > low ? (high - low) * 0.05 : std::max(0.1, std::abs(high) * 0.05);
            // Close around the values, so a drift of a few millivolts shows; never
            // below 0 for values that are not.
            const double bottom = low >= 0 ? std::max(0.0, low - pad) : low - pad;
            QValueAxis* axis = bands_[i].axis;
            axis->setRange(bottom, high + pad);
            axis->applyNiceNumbers();
            // A hair above the round top, so its tick (drawn a hair above its value) shows.
            axis->setRange(axis->min(), axis->max() + (axis->max() - axis->min()) * 1e-7);
        }
    }
    events_ = data.events;
    drawn_ = std::move(data);
    layer_->changed();
    QList<QPointF> marks;
    const double markY = bands_.empty() ? 0.0 : bands_.front().axis->min();
    for (const ChartEvent& e : events_) {
        marks.append(QPointF(static_cast<double>(e.timeMs), markY));
        first = std::min(first, e.timeMs);
        last = std::max(last, e.timeMs);
    }
    eventSeries_->replace(marks);
    for (QLegendMarker* m : chart()->legend()->markers(eventSeries_)) m->setVisible(!events_.empty());
    if (!zoomed) {
        if (first > last) {
            first = QDateTime::currentMSecsSinceEpoch();
            last = first;
        }
        if (last - first < 60'000) last = first + 60'000;  // at least a minute on the axis
        // Ticks on round times, never more than nine: each tick is laid out and drawn.
        const int64_t zone = QDateTime::fromMSecsSinceEpoch(first).offsetFromUtc() * 1000LL;
        const TimeAxisTicks ticks = timeAxisTicks(first, last, zone);
        timeAxis_->setTickCount(ticks.count);
        timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(ticks.fromMs), QDateTime::fromMSecsSinceEpoch(ticks.toMs));
        labelTimeAxis();
    }
}

void HistoryWindow::labelTimeAxis() {
    // The ticks divide the range evenly: on round times as drawn, anywhere once zoomed.
    const QDateTime from = timeAxis_->min(), to = timeAxis_->max();
    const int64_t fromMs = from.toMSecsSinceEpoch(), toMs = to.toMSecsSinceEpoch();
    const int64_t step = (toMs - fromMs) / std::max(1, timeAxis_->tickCount() - 1);
    const QString format =
        timeAxisFormat(fromMs, toMs, step, from.offsetFromUtc() * 1000LL, to.offsetFromUtc() * 1000LL);
    if (timeAxis_->format() != format) timeAxis_->setFormat(format);
}

void HistoryWindow::labelValueAxis(std::size_t index) {
    QValueAxis* axis = bands_[index].axis;
    // A label every 40 pixels at the most.
    const int intervals = std::clamp(static_cast<int>(chart()->plotArea().height() / 40), 2, 10);
    const ValueAxisTicks ticks = valueAxisTicks(axis->min(), axis->max(), intervals);
    // Each change lays the axis out again: only real ones.
    if (axis->tickInterval() != ticks.interval) axis->setTickInterval(ticks.interval);
    if (axis->tickAnchor() != ticks.anchor) axis->setTickAnchor(ticks.anchor);
    if (axis->labelFormat() != ticks.labelFormat()) axis->setLabelFormat(ticks.labelFormat());
}

bool HistoryWindow::marksAt(QPoint at, QString& text, QRect& area) const {
    if (!eventSeries_->isVisible() || events_.empty() || bands_.empty()) return false;
    QChart* c = chart();
    const QRectF plot = c->plotArea();
    const double reach = eventSeries_->markerSize() / 2 + 2;
    const double markY = bands_.front().axis->min();
    QStringList lines;
    std::size_t hits = 0;
    for (const ChartEvent& e : events_) {
        const QPointF inChart = c->mapToPosition(QPointF(static_cast<double>(e.timeMs), markY), eventSeries_);
        if (inChart.x() < plot.left() - reach || inChart.x() > plot.right() + reach) continue;
        const QPoint mark = view_->mapFromScene(c->mapToScene(inChart));
        if (std::abs(mark.x() - at.x()) > reach || std::abs(mark.y() - at.y()) > reach) continue;
        if (hits++ == 0) area = QRect(mark, mark);
        area |= QRect(mark, mark);
        // Marks that stand on one another share the tip.
        if (lines.size() < 10)
            lines << QDateTime::fromMSecsSinceEpoch(e.timeMs).toString(QStringLiteral("dd.MM. HH:mm:ss")) +
                         QStringLiteral("  ") + e.text;
    }
    if (hits == 0) return false;
    if (hits > static_cast<std::size_t>(lines.size()))
        lines << QStringLiteral("(%1 more)").arg(hits - static_cast<std::size_t>(lines.size()));
    const int r = static_cast<int>(std::ceil(reach));
    area.adjust(-r, -r, r, r);
    // Escaped: what the link reported is shown as written, never as markup.
    text = QStringLiteral("<p style='white-space:pre'>") +
           lines.join(QLatin1Char('\n')).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p>");
    return true;
}

void HistoryWindow::resetZoom() {
    chart()->zoomReset();
    drawnRevision_ = revision_();
    refetchDue_ = false;
    draw(fetch());
}

}  // namespace psu
