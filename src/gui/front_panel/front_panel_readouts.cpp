// Statistics with status line and chart of the front panel: what the session
// delivers, shown.

#include "gui/widgets/error_report.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/front_panel/manual_page.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/front_panel/statistics_page.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/widgets/qt_text.h"
#include "gui/front_panel/readouts_page.h"
#include "util/number_text.h"

namespace psu {

// ---- Statistics, status line, chart ---------------------------------------------

void FrontPanelWindow::showPass(bool measurementReport, int ms) {
    SupplySession& session = *ctx_.session;
    session.handlePass(measurementReport, ms);
    // A measurement report has been shown through deliveryReady already, when the session lives on this thread.
    if (const auto delivery = session.takeDelivery()) showDelivery(*delivery, measurementReport);
}

void FrontPanelWindow::showWaitingDelivery() {
    if (const auto delivery = ctx_.session->takeDelivery()) showDelivery(*delivery, delivery->measurementReport);
}

void FrontPanelWindow::showDelivery(const SessionDelivery& delivery, bool showReadouts) {
    const Sample& latest = delivery.latest;
    applyMeasurementTexts(latest, delivery.update, showReadouts);

    // A lost link leaves the output's state unknown, whatever the last answer said.
    if (!linkShownLost_) {
        const QColor lit = delivery.update.outputLit ? QColor(0, 255, 0) : QColor();
        manualPage_->setOutputColour(lit);
        outputIndicator_->setColour(lit);
    }
    if (showReadouts) {
        const Reading& r = latest.reading;
        chart_->appendMeasurement(r.volt, r.curr, r.power, r.resistance);
    }
    if (delivery.pollMs) linkStatusLabel_->setTextKeepingSize(QString::asprintf("%3d ms", *delivery.pollMs));
    if (delivery.evaluation) showEvaluation(*delivery.evaluation);
    readouts_->showBars(delivery.bars);
}

void FrontPanelWindow::applyMeasurementTexts(const Sample& sample, const SampleUpdate& update, bool showReadouts) {
    statisticsPage_->showTexts(update.texts);

    if (showReadouts) {
        // A lost link leaves the last answered values on show, greyed: a failed
        // poll's fallback is no reading.
        const LinkHealthSnapshot health = ctx_.link->health.snapshot();
        if (!health.lost) {
            readouts_->showReading(sample);
            if (health.pollAnswers != answeredPollsShown_) {
                answeredPollsShown_ = health.pollAnswers;
                readouts_->rememberAnsweredReading(sample);
            }
        }
    }
    setStatusText(qs(update.statusLine));
}

void FrontPanelWindow::enterSetpoint(bool voltage, double value) { readouts_->enterSetpoint(voltage, value); }

void FrontPanelWindow::switchOutput(bool on) { manualPage_->switchOutput(on); }

}  // namespace psu
