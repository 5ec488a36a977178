// Statistics with status line and chart of the front panel.

#include "gui/error_report.h"
#include "gui/measurement_chart.h"
#include "gui/panel_widgets.h"
#include "gui/front_panel_window.h"
#include "gui/manual_page.h"
#include "gui/qt_text.h"
#include "gui/readouts_page.h"
#include "util/number_text.h"

namespace psu {

// ---- Statistics, status line, chart ---------------------------------------------

SampleUpdate FrontPanelWindow::updateMeasurementDisplay(bool showReadouts) {
    // One snapshot: never a measured pair half-copied by the exchange.
    const MeasurementSample sample = MeasurementSample::from(ctx_.link->snapshot());
    const SampleUpdate update = enterSample(stats_, sample);
    applyMeasurementTexts(update, showReadouts);

    // A lost link leaves the output's state unknown, whatever the last answer said.
    if (!linkShownLost_) {
        const QColor lit = update.outputLit ? QColor(0, 255, 0) : QColor();
        manualPage_->setOutputColour(lit);
        outputIndicator->setColour(lit);
    }

    if (chartPointPending) {
        const Reading& r = update.reading;
        chart->appendMeasurement(r.volt, r.curr, r.power, r.resistance);
    }
    chartPointPending = false;
    // Every poll goes into the history; the 100 ms reports repeat a poll's values.
    if (!showReadouts) feedHistory(update, sample);
    return update;
}

void FrontPanelWindow::applyMeasurementTexts(const SampleUpdate& update, bool showReadouts) {
    statisticsPage_->showTexts(update.texts);

    if (showReadouts) {
        // A lost link leaves the last answered values on show, greyed: a failed
        // poll's fallback is no reading.
        const LinkHealthSnapshot health = ctx_.link->health.snapshot();
        if (!health.lost) {
            readouts_->showReading(update.reading, update.kinds);
            if (health.pollAnswers != answeredPollsShown_) {
                answeredPollsShown_ = health.pollAnswers;
                readouts_->rememberAnsweredReading(update.reading, update.kinds);
            }
        }
    }
    setStatusText(qs(update.statusLine));
}

void FrontPanelWindow::onClearStatistics() { clearDisplayStatistics(stats_); }

void FrontPanelWindow::onChartDoubleClicked() { chart->clearPoints(); }

}  // namespace psu
