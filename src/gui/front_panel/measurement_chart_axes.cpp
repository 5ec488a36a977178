/*
 * Works out where the vertical axes of a chart go and paints them. The layout step measures every
 * mark and title with the given fonts, gives each axis a band of the width it needs and leaves the
 * rest to the plot. The paint step takes its text boxes and line positions from that layout and
 * computes only the ticks anew, through the same helper that placed the marks. Both steps
 * therefore need the same axes, in the same order, and the same fonts.
 */
#include "gui/front_panel/measurement_chart_axes.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace psu {

namespace {

constexpr double tickLength = 4.0;
constexpr double markGap = 2.0;   // between a tick and its mark
constexpr double titleGap = 4.0;  // between the widest mark and the title
constexpr double edgeGap = 1.0;   // between the title and the next axis

// Mark 0 is the minimum and mark `intervals` the maximum: from 0 to 2 in 4 intervals, mark 3 is
// 1.5. The lower bound of 1 keeps zero intervals from dividing by zero.
double markValue(const ChartAxisLook& a, int i) { return a.min + (a.max - a.min) * i / std::max(1, a.intervals); }

// y grows downwards, so marks count up from the bottom: with bottom 200, height 100 and 4
// intervals, mark 1 lies at 175.
double markY(const QRectF& plot, const ChartAxisLook& a, int i) {
    return plot.bottom() - plot.height() * i / std::max(1, a.intervals);
}

}  // namespace

QString chartAxisMark(double value, const QString& unit) {
    // Rounding in the tick arithmetic (0.30000000000000004) must not show.
    return QLocale::c().toString(value, 'g', 9) + QLatin1Char(' ') + unit;
}

ChartAxesLayout layOutChartAxes(const QRectF& area, const std::vector<ChartAxisLook>& axes, const QFont& markFont,
                                const QFont& titleFont) {
    const QFontMetricsF marks(markFont);
    const QFontMetricsF titles(titleFont);
    const double markHeight = marks.height();
    const double titleThickness = titles.height();

    // Each band: tick, gap, the widest mark, gap, the title on its side, gap.
    std::vector<double> band(axes.size());
    // Kept for the second pass, where a title is placed beyond its axis' widest mark.
    std::vector<double> widest(axes.size());
    double left = 0.0;
    double right = 0.0;
    for (size_t k = 0; k < axes.size(); ++k) {
        const ChartAxisLook& a = axes[k];
        for (int i = 0; i <= a.intervals; ++i)
            widest[k] = std::max(widest[k], marks.horizontalAdvance(chartAxisMark(markValue(a, i), a.unit)));
        // A widest mark of 30.4 and a title 14 thick give 55.4, rounded up to 56.
        band[k] = std::ceil(tickLength + markGap + widest[k] + titleGap + titleThickness + edgeGap);
        (a.right ? right : left) += band[k];
    }

    ChartAxesLayout layout;
    // The top and bottom marks stand half above and below their ticks.
    const double vertical = std::ceil(markHeight / 2.0) + 1.0;
    // Where the bands leave no room, the plot keeps a width of 1 rather than turning negative.
    const double plotWidth = std::max(1.0, area.width() - left - right);
    layout.plot =
        QRectF(area.left() + left, area.top() + vertical, plotWidth, std::max(1.0, area.height() - 2.0 * vertical));

    layout.lineX.resize(axes.size());
    // These edges move outwards from the plot, band by band. Left bands of 56 and 50 in an area
    // starting at 0 put the plot and the first line at 106, the second line at 50.
    double leftEdge = layout.plot.left();
    double rightEdge = layout.plot.right();
    for (size_t k = 0; k < axes.size(); ++k) {
        const ChartAxisLook& a = axes[k];
        const int axis = static_cast<int>(k);
        // The line on the band's plot side, the title on its far side.
        const double line = a.right ? rightEdge : leftEdge;
        layout.lineX[k] = line;
        const double direction = a.right ? 1.0 : -1.0;
        for (int i = 0; i <= a.intervals; ++i) {
            const QString text = chartAxisMark(markValue(a, i), a.unit);
            const double width = marks.horizontalAdvance(text);
            const double nearEdge = line + direction * (tickLength + markGap);
            // Left marks end at the near edge, right marks start there.
            const double x = a.right ? nearEdge : nearEdge - width;
            layout.texts.push_back(
                {axis, text, QRectF(x, markY(layout.plot, a, i) - markHeight / 2, width, markHeight), false});
        }
        const double titleCentre =
            line + direction * (tickLength + markGap + widest[k] + titleGap + titleThickness / 2);
        const double titleLength = titles.horizontalAdvance(a.title);
        layout.texts.push_back({axis, a.title,
                                QRectF(titleCentre - titleThickness / 2, layout.plot.center().y() - titleLength / 2,
                                       titleThickness, titleLength),
                                true});
        (a.right ? rightEdge : leftEdge) += direction * band[k];
    }
    return layout;
}

void paintChartAxes(QPainter& painter, const ChartAxesLayout& layout, const std::vector<ChartAxisLook>& axes,
                    const QFont& markFont, const QFont& titleFont) {
    painter.save();
    for (size_t k = 0; k < axes.size() && k < layout.lineX.size(); ++k) {
        const ChartAxisLook& a = axes[k];
        const double line = layout.lineX[k];
        QPen linePen(a.lineColour);
        linePen.setWidth(a.lineWidth);
        painter.setPen(linePen);
        painter.drawLine(QPointF(line, layout.plot.top()), QPointF(line, layout.plot.bottom()));
        painter.setPen(a.colour);
        const double direction = a.right ? 1.0 : -1.0;
        for (int i = 0; i <= a.intervals; ++i) {
            const double y = markY(layout.plot, a, i);
            painter.drawLine(QPointF(line, y), QPointF(line + direction * tickLength, y));
        }
    }
    for (const ChartAxisText& t : layout.texts) {
        // The index is not checked here, so `axes` must hold every axis the layout was made for.
        const ChartAxisLook& a = axes[static_cast<size_t>(t.axis)];
        painter.setPen(a.colour);
        if (!t.title) {
            painter.setFont(markFont);
            painter.drawText(t.box, Qt::AlignLeft | Qt::AlignVCenter, t.text);
            continue;
        }
        // Turned towards the plot, as charts write their vertical axis titles.
        painter.setFont(titleFont);
        // Undoes the turn after each title, as the next text is again placed in chart coordinates.
        painter.save();
        painter.translate(t.box.center());
        painter.rotate(a.right ? 90.0 : -90.0);
        // Width and height swap back in the turned system: a box 14 wide and 40 high becomes 40 by
        // 14 around the origin.
        const QRectF upright(-t.box.height() / 2, -t.box.width() / 2, t.box.height(), t.box.width());
        painter.drawText(upright, Qt::AlignCenter, t.text);
        painter.restore();
    }
    painter.restore();
}

}  // namespace psu
