#pragma once
// The History window's chart: its view, which zooms and shows the event marks'
// tips, and what it draws onto the chart by itself: the bands with their mean
// lines, and for an exported picture the event marks' labels.

#include <QChartView>
#include <QColor>
#include <QGraphicsItem>

#include <functional>
#include <vector>

#include "history/history_chart_data.h"

class QChart;
class QDateTimeAxis;
class QScatterSeries;
class QValueAxis;

namespace psu {

// Zoom with the rubber band and the wheel; the time axis and every value axis
// follow. An event mark under the pointer shows its text until the pointer leaves it.
class HistoryChartView : public QChartView {
public:
    HistoryChartView(QChart* chart, QWidget* parent);

    // The marks at a point of the viewport: their text and the area the tip
    // belongs to; false where there is none.
    std::function<bool(QPoint at, QString& text, QRect& area)> marksAt;

    // Long enough for any look: the tip goes when the pointer leaves the mark.
    static constexpr int markTipMs = 3'600'000;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void showMarkTip(QPoint at, QPoint global, bool hideElsewhere);
};

// Draws each quantity's min/max band and mean line straight onto the chart, in
// the chart's own axes: Qt Charts' area and line items stroke a hit-test shape
// for every point at every change, which costs tenths of a second for a long
// run; this costs a few milliseconds.
class BandLayer : public QGraphicsItem {
public:
    struct Band {
        QValueAxis* axis = nullptr;
        QColor colour;
        bool visible = true;
    };

    BandLayer(QChart* chart, QDateTimeAxis* timeAxis);

    std::vector<Band> bands;
    const HistoryChartData* data = nullptr;

    QRectF boundingRect() const override;
    // The axes or the plot area moved.
    void changed();
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    QChart* chart_;
    QDateTimeAxis* timeAxis_;
};

// The text of each event mark, written upwards from the mark, for exported
// pictures (on screen the marks' tips tell it). A label that would overlap the
// one before it is left out; the CSV lists every event.
class EventLabelLayer : public QGraphicsItem {
public:
    EventLabelLayer(QChart* chart, QScatterSeries* marks);

    const std::vector<ChartEvent>* events = nullptr;
    QColor colour;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;
    // How many labels the last painting left out for want of room.
    int leftOut() const { return leftOut_; }
    int drawn() const { return drawn_; }

private:
    QChart* chart_;
    QScatterSeries* marks_;
    int leftOut_ = 0;
    int drawn_ = 0;
};

}  // namespace psu
