// The History window's exports: the chart as PNG or SVG under a title line
// (title, supply, span) with the event marks labelled, and the data as CSV
// under the same in comment lines.

#include <QBuffer>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QSvgGenerator>

#include <algorithm>

#include "gui/widgets/file_export.h"
#include "gui/history/history_chart_parts.h"
#include "gui/history/history_window.h"

namespace psu {

// Takes title, supply and name from the owner's heading, if one is wired, and works out the span
// afresh. With neither samples nor shown marks no span is set, and the axis is not consulted.
ExportHeading HistoryWindow::pictureHeading() const {
    ExportHeading heading = exportHeading ? exportHeading() : ExportHeading{};
    // What the picture shows: the data and the marks, within the axis (a zoom cuts them).
    heading.hasSpan = false;
    if (drawn_.hasSamples) heading.setSpan(drawn_.firstSampleMs, drawn_.lastSampleMs);
    // Marks widen the span only while they are drawn, as an event may lie before the first sample
    // or after the last.
    if (eventSeries_->isVisible())
        for (const ChartEvent& e : events_) heading.include(e.timeMs);
    // Samples from 10:00 to 12:00 on an axis zoomed to 11:00 to 13:00 give a span of 11:00 to
    // 12:00.
    const int64_t axisFrom = timeAxis_->min().toMSecsSinceEpoch(), axisTo = timeAxis_->max().toMSecsSinceEpoch();
    if (heading.hasSpan) {
        const int64_t from = std::max(heading.fromMs, axisFrom), to = std::min(heading.toMs, axisTo);
        if (from <= to)
            heading.setSpan(from, to);
        else
            heading.setSpan(axisFrom, axisTo);  // zoomed where nothing is: the axis tells
    }
    return heading;
}

// Const, yet it borrows the chart on screen: whatever is changed here for the picture and would
// show in the window must be put back before returning.
void HistoryWindow::renderPicture(QPainter& painter, QSize size) const {
    // Laid out at the picture's size, so text keeps its size rather than being
    // scaled, with the title line and the labels; then back as it was.
    QChart* c = chart();
    const QRectF before = c->geometry();
    QFont titleFont = c->font();
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    c->setTitleFont(titleFont);
    c->setTitleBrush(Qt::black);
    // The title goes in before the layout runs, because it takes height from the plot.
    c->setTitle(exportTitleLine(pictureHeading()));
    labels_->setVisible(true);
    c->resize(size);
    // A resize alone leaves the layout to a later event; activating it now places axes and plot
    // before the scene is rendered.
    if (QGraphicsLayout* layout = c->layout()) layout->activate();
    // Source and target have the same size, so nothing is stretched.
    c->scene()->render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    labels_->setVisible(false);
    c->setTitle(QString());
    c->setGeometry(before);
    if (QGraphicsLayout* layout = c->layout()) layout->activate();
}

// Both size checks come before the image is allocated: at 4 bytes a pixel, 16000 x 16000 would
// need 1,024,000,000 bytes.
QString HistoryWindow::exportPng(const QString& path, QSize size) const {
    if (size.width() < 16 || size.height() < 16 || size.width() > 16000 || size.height() > 16000)
        return QStringLiteral("A PNG must be 16 to 16000 pixels wide and high.");
    if (const QString problem = pngSizeProblem(size); !problem.isEmpty()) return problem;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is filled before anything is drawn.
    image.fill(Qt::white);
    {
        // The scope ends the painter before the image is encoded.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderPicture(painter, size);
    }
    // Encoded in memory first, so a failed encoding returns before the file at path is touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return QStringLiteral("The chart could not be made into a PNG.");
    return saveBytesAtomically(path, bytes);
}

// Takes the size of the view on screen; size and view box agree, so one chart unit is one SVG
// unit.
QString HistoryWindow::exportSvg(const QString& path) const {
    const QSize size = view_->viewport()->size();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    // Goes into the document's own title element, besides the line drawn in the picture. The
    // generator's settings must be made before a painter starts on it.
    svg.setTitle(exportTitleLine(pictureHeading()));
    {
        // The generator writes the finished document when the painter ends, so bytes is complete
        // only after this scope.
        QPainter painter(&svg);
        renderPicture(painter, size);
    }
    return saveBytesAtomically(path, bytes);
}

// Passes the owner's heading as it is, without the clipping to the zoomed axis that pictures get.
QString HistoryWindow::exportCsv(const QString& path) const {
    return saveBytesAtomically(path,
                               QByteArray::fromStdString(csv_(exportHeading ? exportHeading() : ExportHeading{})));
}

void HistoryWindow::showError(const QString& text) const {
    // The box needs a non-const parent, hence the cast. Plain text keeps typed input quoted in an
    // error from being read as markup.
    QMessageBox box(QMessageBox::Warning, messageCaption_, text, QMessageBox::Ok, const_cast<HistoryWindow*>(this));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString HistoryWindow::askSavePath(const QString& filter, const QString& suffix) {
    return askExportPath(this, exportFolder, exportBaseName_, filter, suffix);
}

void HistoryWindow::askExportPng() {
    const QSize shown = view_->viewport()->size();
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Export PNG"), QStringLiteral("Size in pixels (width x height):"),
                              QLineEdit::Normal, QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height()), &ok);
    if (!ok) return;
    // "1200x800" and " 1200 * 800 " both give 1200 and 800; "1200" alone does not match. Five
    // digits at most keep toInt from overflowing, and exportPng checks the range.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\s*(\\d{1,5})\\s*[xX\u00D7*]\\s*(\\d{1,5})\\s*$")).match(text);
    if (!m.hasMatch()) {
        showError(QStringLiteral("\"%1\" is not a size such as 1200 x 800.").arg(text));
        return;
    }
    const QString path = askSavePath(QStringLiteral("PNG image (*.png)"), QStringLiteral(".png"));
    if (path.isEmpty()) return;
    const QString error = exportPng(path, QSize(m.captured(1).toInt(), m.captured(2).toInt()));
    if (!error.isEmpty()) showError(error);
}

void HistoryWindow::askExportSvg() {
    const QString path = askSavePath(QStringLiteral("SVG image (*.svg)"), QStringLiteral(".svg"));
    if (path.isEmpty()) return;
    const QString error = exportSvg(path);
    if (!error.isEmpty()) showError(error);
}

void HistoryWindow::askExportCsv() {
    const QString path = askSavePath(QStringLiteral("CSV data (*.csv)"), QStringLiteral(".csv"));
    if (path.isEmpty()) return;
    const QString error = exportCsv(path);
    if (!error.isEmpty()) showError(error);
}

}  // namespace psu
