#pragma once
// The front panel's chart: voltage, current, power and resistance over a running
// point number. Each quantity has its own vertical axis, scaled on its own from 0
// to just above its largest value; the point number axis is hidden.

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QtCharts/QChartView>
#include <array>
#include <functional>
#include <vector>

#include "gui/front_panel/measurement_chart_axes.h"
#include "history/export_heading.h"

class QLineSeries;
class QPainter;
class QValueAxis;

namespace psu {

class MeasurementChart : public QChartView {
    Q_OBJECT

public:
    enum SeriesIndex { voltageIndex = 0, currentIndex = 1, powerIndex = 2, resistanceIndex = 3 };
    static constexpr int seriesCount = 4;
    // A series never holds more points than this.
    static constexpr int maxPoints = 301;

    explicit MeasurementChart(QWidget* parent = nullptr);

    // Sine waves, so the chart shows something before the supply does.
    void addDemonstrationPoints();
    // One point per series at the x after its last one (1 when empty); the oldest
    // point of every series goes first once the voltage series is full.
    void appendMeasurement(double volt, double curr, double power, double resistance);
    // Empties all four series; the next points start again at x = 1.
    void clearPoints();
    void toggleSeries(int index);

    // The points of a series: x is the running point number. They are drawn
    // placed at x = 1 to their count of the hidden point axis, once the chart is
    // visible (while it is hidden or minimised nothing is redrawn).
    const QList<QPointF>& points(int index) const { return points_[index]; }

    // A series gives its line's looks and visibility; it holds no points.
    QLineSeries* series(int index) const { return series_[index]; }
    QValueAxis* axis(int index) const { return axes_[index]; }  // vertical axis of a series
    QValueAxis* pointAxis() const { return pointAxis_; }
    // The marks and titles of the four axes as they are drawn (chart coordinates).
    std::vector<ChartAxisText> axisTexts() const;

    QLineSeries* voltageSeries = nullptr;
    QLineSeries* currentSeries = nullptr;
    QLineSeries* powerSeries = nullptr;
    QLineSeries* resistanceSeries = nullptr;

    // The points as CSV (point number, then V, A, W, Ohm) and the chart as PNG at
    // its width; each returns an error text, empty on success. Both say what they
    // show: the PNG in a title line above the chart, the CSV in comment lines.
    QString exportCsv(const QString& path) const;
    QString exportPng(const QString& path);
    // Where the context menu's save dialogs open, and the caption of its message box.
    QString exportFolder;
    QString messageCaption;
    // The title and supply the exports name; the span is the points'.
    std::function<ExportHeading()> exportHeading;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // "Export CSV..." and "Export PNG...": the double click keeps its own meaning.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sets the axes to the stored points (each only when its range changes) and
    // has the lines drawn again; deferred while nobody can see the chart.
    void redraw();
    // The four lines, straight from the stored points into the plot area.
    void paintLines(QPainter& painter) const;
    bool seen() const;
    // The axes' bands for the current ranges and size; the plot area takes the rest.
    void layOutAxes();
    std::vector<ChartAxisLook> axisLooks() const;

    std::array<QList<QPointF>, seriesCount> points_{};
    // When the last measurements came, ms since the epoch, one per point from the
    // end (the demonstration points have none): the span the exports name.
    QList<qint64> measuredAtMs_;
    ExportHeading heading() const;
    bool stale_ = false;                // points changed since they were last drawn
    QWidget* watchedWindow_ = nullptr;  // told us when it is restored or shown
    // The chart without its lines: background, axes, marks, titles.
    QPixmap stillParts_;
    bool stillPartsStale_ = true;
    std::array<QLineSeries*, seriesCount> series_{};
    std::array<QValueAxis*, seriesCount> axes_{};
    QValueAxis* pointAxis_ = nullptr;
    QFont markFont_;
    QFont titleFont_;
    ChartAxesLayout axesLayout_;
};

// The axis range for a largest value: 0 to a whole number of round steps, at most
// `intervals` of them. Exposed for the tests.
struct AxisScale {
    double top = 1.0;
    int intervals = 1;
};
AxisScale axisScale(double largest, int intervals);

}  // namespace psu
