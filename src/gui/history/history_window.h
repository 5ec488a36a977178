#pragma once
// A chart of a long run: for voltage, current (and power, live) the mean line in
// a min/max band over wall-clock time, the run's events marked on the time axis,
// a legend whose entries switch their series (faded while off), zoom by rubber
// band and wheel, and export as PNG, SVG and CSV. One window shows the live
// history of this run; others show measurement-log files read back.

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/export_heading.h"
#include "history/history_chart_data.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLegendMarker;
class QLineSeries;
class QPainter;
class QScatterSeries;
class QTimer;
class QValueAxis;

namespace psu {

class LogHistory;
class RunHistory;
struct AppContext;
struct LogFileHeader;
class HistoryChartView;
class BandLayer;
class EventLabelLayer;

class HistoryWindow : public QMainWindow {
    Q_OBJECT

public:
    // The live history: redrawn at most twice a second while it changes and the
    // window is visible. The history must outlive the window.
    HistoryWindow(const RunHistory& history, const QString& messageCaption, QWidget* parent = nullptr);
    // A measurement log read back: drawn again only when the plot's width moves.
    HistoryWindow(std::shared_ptr<const LogHistory> log, const QString& fileName, const QString& messageCaption,
                  QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // The exports, without dialogs; each returns an error text, empty on success.
    // Pictures carry a title line and the event marks' labels, CSV files the same
    // in comment lines and the events as rows (history_window_export.cpp).
    QString exportPng(const QString& path, QSize size) const;
    QString exportSvg(const QString& path) const;
    QString exportCsv(const QString& path) const;

    void resetZoom();
    // Draws now when the history moved since the last drawing, or the plot's
    // width since its points were fetched, and the window is seen (the timer's work).
    void redrawIfChanged();
    int redraws() const { return redraws_; }
    QChart* chart() const;
    // Switches a quantity's series (mean line and band), as its legend entry does.
    void toggleBand(int index);
    bool bandVisible(int index) const;
    // What the last drawing showed.
    const HistoryChartData& drawnData() const { return drawn_; }

    // Where the export dialogs open (the documents folder unless set).
    QString exportFolder;
    // What the exports say about the run: title, supply and a name. Set by the
    // owner of a live history; a log's comes from its header. The span is the data's.
    std::function<ExportHeading()> exportHeading;
    // The live window's Clear: wired by the owner of the history.
    std::function<void()> onClear;

    static constexpr int redrawIntervalMs = 500;

private:
    void buildUi(bool live);
    void startRedraws();
    // The points for the plot's present width.
    HistoryChartData fetch();
    void buildSeries(std::size_t bandCount);
    void draw(HistoryChartData data);
    // The labels for the axis' present range: round values, times that differ.
    void labelTimeAxis();
    void labelValueAxis(std::size_t index);
    // The event marks at a point of the view: their tip's text and area.
    bool marksAt(QPoint at, QString& text, QRect& area) const;
    void showError(const QString& text) const;
    void askExportPng();
    void askExportSvg();
    void askExportCsv();
    QString askSavePath(const QString& filter, const QString& suffix);
    // The heading of a picture: its span is what the chart shows.
    ExportHeading pictureHeading() const;
    // The chart at size, with the title line and the marks' labels.
    void renderPicture(QPainter& painter, QSize size) const;

    // The series carries the legend entry and the axis; the layer draws its points.
    struct BandSeries {
        QLineSeries* legendCarrier = nullptr;
        QValueAxis* axis = nullptr;
    };

    // The points to draw, at most maxPoints per quantity.
    std::function<HistoryChartData(std::size_t maxPoints)> source_;
    std::function<std::string(const ExportHeading&)> csv_;
    std::function<uint64_t()> revision_;
    uint64_t drawnRevision_ = 0;
    bool drawnOnce_ = false;
    bool refetchDue_ = false;  // the plot's width moved: the next tick fetches its points again
    QString messageCaption_;
    QString exportBaseName_;
    HistoryChartView* view_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QScatterSeries* eventSeries_ = nullptr;
    std::vector<ChartEvent> events_;
    std::vector<BandSeries> bands_;
    BandLayer* layer_ = nullptr;
    EventLabelLayer* labels_ = nullptr;
    HistoryChartData drawn_;
    double pointsWidth_ = 0;  // the plot width the drawn points were fetched for
    QTimer* redrawTimer_ = nullptr;
    int redraws_ = 0;
};

// The title of a log's window: its header's title and identity, or the file name
// when both are empty; each one line of at most 80 characters.
QString logWindowTitle(const LogFileHeader& header, const QString& fileName);

// What the exports of the live charts say: the "t" option's title, the identity
// of the supply last identified, and name for when both are empty
// (front_panel_history.cpp).
ExportHeading runExportHeading(const AppContext& ctx, const QString& name);

}  // namespace psu
