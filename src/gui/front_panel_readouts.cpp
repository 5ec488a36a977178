// Readouts, set-point entry, statistics with status line and chart, and the
// manual output mode of the front panel.

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "gui/error_report.h"
#include "gui/measurement_chart.h"
#include "gui/panel_widgets.h"
#include "gui/front_panel_window.h"
#include "util/number_text.h"

namespace psu {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString setpointText(double value) { return qs(formatFixed(value, 0, 2)); }

}  // namespace

// ---- Set-points ---------------------------------------------------------------

void FrontPanelWindow::onVoltageBarChanged() {
    ctx_.dev->voltageSetpoint = voltageBar->value() / 10.0;
    voltageEdit->setText(setpointText(ctx_.dev->voltageSetpoint));
    sendComm(comm::queueSetpoints);
}

void FrontPanelWindow::onCurrentBarChanged() {
    ctx_.dev->currentSetpoint = currentBar->value() / 10.0;
    currentEdit->setText(setpointText(ctx_.dev->currentSetpoint));
    sendComm(comm::queueSetpoints);
}

char FrontPanelWindow::onVoltageEditKey(char key) {
    if (key == enterKey) setpointEntered(voltageEdit, voltageBar, ctx_.dev->voltageSetpoint, true);
    return numericKeyFilter(key);
}

char FrontPanelWindow::onCurrentEditKey(char key) {
    if (key == enterKey) setpointEntered(currentEdit, currentBar, ctx_.dev->currentSetpoint, false);
    return numericKeyFilter(key);
}

void FrontPanelWindow::setpointEntered(QLineEdit* edit, QScrollBar* bar, double& setpoint, bool voltage) {
    // Throws InvalidFloat ("<text>" is an invalid float) before anything changes.
    const double typed = toFloat(edit->text().toStdString());
    const LinkSnapshot values = ctx_.link->snapshot();
    const double limit = voltage ? values.maxVoltage : values.maxCurrent;
    setpoint = typed;
    // Up to 110 % of the supply's maximum passes; above it, the maximum itself.
    if (setpoint > 1.1 * limit) setpoint = limit;
    // The bar clamps to its range; a real change runs its handler, which
    // truncates the set-point to the bar's 0.1 steps and sends it.
    bar->setValue(barPosition(setpoint));
    sendComm(comm::queueSetpoints);
}

bool FrontPanelWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == voltageEdit || watched == currentEdit) && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        char key = 0;
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            key = enterKey;
        } else {
            // Editing keys and shortcuts (arrows, backspace, copy, paste) stay the edit's.
            if (keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
            const QString text = keyEvent->text();
            if (text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F) return false;
            if (text[0].unicode() > 0x7F) return true;  // nothing outside ASCII is a number
            key = static_cast<char>(text[0].unicode());
        }
        char handOn = 0;
        const bool ok = guarded(this, [&] {
            handOn = watched == voltageEdit ? onVoltageEditKey(key) : onCurrentEditKey(key);
        });
        if (!ok || handOn == 0) return true;
        if (handOn == key) return false;
        static_cast<QLineEdit*>(watched)->insert(QString(QLatin1Char(handOn)));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void FrontPanelWindow::onVoltageReadoutClicked() { chart->toggleSeries(MeasurementChart::voltageIndex); }
void FrontPanelWindow::onCurrentReadoutClicked() { chart->toggleSeries(MeasurementChart::currentIndex); }
void FrontPanelWindow::onPowerReadoutClicked() { chart->toggleSeries(MeasurementChart::powerIndex); }
void FrontPanelWindow::onResistanceReadoutClicked() { chart->toggleSeries(MeasurementChart::resistanceIndex); }

// ---- Statistics, status line, chart ---------------------------------------------

void FrontPanelWindow::updateMeasurementDisplay(bool showReadouts) {
    // One snapshot: never a measured pair half-copied by the exchange.
    const MeasurementSample sample = MeasurementSample::from(ctx_.link->snapshot());
    const SampleUpdate update = enterSample(stats_, sample);
    applyMeasurementTexts(update, showReadouts);

    // A lost link leaves the output's state unknown, whatever the last answer said.
    if (!linkShownLost_) {
        const QColor lit = update.outputLit ? QColor(0, 255, 0) : QColor();
        outputPanel->setColour(lit);
        outputIndicator->setColour(lit);
    }

    if (chartPointPending) {
        const Reading& r = update.reading;
        chart->appendMeasurement(r.volt, r.curr, r.power, r.resistance);
    }
    chartPointPending = false;
}

void FrontPanelWindow::applyMeasurementTexts(const SampleUpdate& update, bool showReadouts) {
    const StatisticTexts& t = update.texts;
    if (t.meanVolt) meanVoltageLabel->setText(qs(*t.meanVolt));
    maxVoltageLabel->setText(qs(t.maxVolt));
    minVoltageLabel->setText(qs(t.minVolt));
    if (t.meanCurr) meanCurrentLabel->setText(qs(*t.meanCurr));
    maxCurrentLabel->setText(qs(t.maxCurr));
    minCurrentLabel->setText(qs(t.minCurr));
    pointCountLabel->setText(qs(t.points));

    if (showReadouts) {
        const Reading& r = update.reading;
        const ReadoutKinds& k = update.kinds;
        // A reserved answer shows its marker, without a unit.
        const auto readout = [](double value, ReadingKind kind, QChar unit) {
            return kind == ReadingKind::value ? qs(formatReading(value)) + unit : qs(readingMarker(kind));
        };
        voltageReadout->setTextFitted(readout(r.volt, k.volt, QLatin1Char('V')));
        currentReadout->setTextFitted(readout(r.curr, k.curr, QLatin1Char('A')));
        powerReadout->setTextFitted(readout(r.power, k.power, QLatin1Char('W')));
        resistanceReadout->setTextFitted(readout(r.resistance, k.resistance, QChar(0x03A9)));
    }
    setStatusText(qs(update.statusLine));
}

void FrontPanelWindow::onClearStatistics() { clearDisplayStatistics(stats_); }

void FrontPanelWindow::onChartDoubleClicked() { chart->clearPoints(); }

// ---- Manual output mode -----------------------------------------------------------

void FrontPanelWindow::onManualModeToggled() {
    manualGroup->setEnabled(manualModeCheck->isChecked());
    // The current lines go to the supply at once; unchecking changes nothing.
    if (manualModeCheck->isChecked()) sendComm(comm::queueUout);
}

void FrontPanelWindow::onOutputLineClicked(int index) {
    // The bit flips whatever the box shows.
    ctx_.link->toggleOutputLine(index);
    sendComm(comm::queueUout);
}

void FrontPanelWindow::onOutputButtonToggled() {
    ctx_.dev->outputOn = outputButton->isChecked();
    sendComm(comm::queueSetpoints);
}

}  // namespace psu
