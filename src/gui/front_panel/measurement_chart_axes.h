#pragma once
// The four vertical axes of the front panel's chart, laid out and drawn by the
// chart itself. Qt Charts gives the axes of a side at most 40 % of the chart's
// width together and squeezes them below what their marks need; its titles then
// lie over the marks. Here every band is as wide as its marks and title need,
// and the plot area takes what is left.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace psu {

struct ChartAxisLook {
    QString title;  // "V", "A", "P", "R"
    QString unit;   // written after each mark: "%.9g <unit>"
    QColor colour;  // marks, ticks and title
    QColor lineColour;
    int lineWidth = 1;
    bool right = false;  // on the right of the plot; the first axis of a side lies next to the plot
    double min = 0.0;
    double max = 1.0;
    int intervals = 1;
};

// A text of an axis and the box it is drawn in (chart coordinates); a title is
// drawn turned by a quarter, its box is the turned one.
struct ChartAxisText {
    int axis = 0;
    QString text;
    QRectF box;
    bool title = false;
};

struct ChartAxesLayout {
    QRectF plot;                // where the lines go
    std::vector<double> lineX;  // each axis' line, by axis
    std::vector<ChartAxisText> texts;
};

// A mark as "%.9g" and the unit, with "." whatever the locale.
QString chartAxisMark(double value, const QString& unit);

// Bands for the axes in `area` (the chart's rectangle): marks and titles of an
// axis never reach into each other or into the next axis.
ChartAxesLayout layOutChartAxes(const QRectF& area, const std::vector<ChartAxisLook>& axes, const QFont& markFont,
                                const QFont& titleFont);

void paintChartAxes(QPainter& painter, const ChartAxesLayout& layout, const std::vector<ChartAxisLook>& axes,
                    const QFont& markFont, const QFont& titleFont);

}  // namespace psu
