// Readouts, set-point entry, statistics with status line and chart, and the
// manual output mode of the front panel.

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <mutex>

#include "gui/error_report.h"
#include "gui/frontp_chart.h"
#include "gui/frontp_widgets.h"
#include "gui/frontp_window.h"
#include "psuutil/number_text.h"

namespace psu {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString setpointText(double value) { return qs(formatFixed(value, 0, 2)); }

}  // namespace

// ---- Set-points ---------------------------------------------------------------

void TPsuFrontpF::voltsbChange() {
    ctx_.dev->setVolt = voltsb->value() / 10.0;
    volted->setText(setpointText(ctx_.dev->setVolt));
    sendComm(comm::queueSetpoints);
}

void TPsuFrontpF::ampssbChange() {
    ctx_.dev->setCurr = ampssb->value() / 10.0;
    amped->setText(setpointText(ctx_.dev->setCurr));
    sendComm(comm::queueSetpoints);
}

char TPsuFrontpF::voltedKeyPress(char key) {
    if (key == 13) setpointEntered(volted, voltsb, ctx_.dev->setVolt, true);
    return numericKeyFilter(key);
}

char TPsuFrontpF::ampedKeyPress(char key) {
    if (key == 13) setpointEntered(amped, ampssb, ctx_.dev->setCurr, false);
    return numericKeyFilter(key);
}

void TPsuFrontpF::setpointEntered(QLineEdit* edit, QScrollBar* bar, double& setpoint, bool voltage) {
    // Throws InvalidFloat ("<text>" is an invalid float) before anything changes.
    const double typed = toFloat(edit->text().toStdString());
    double limit = 0.0;
    {
        std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
        limit = voltage ? ctx_.dev->voltMax : ctx_.dev->currMax;
    }
    setpoint = typed;
    // Up to 110 % of the supply's maximum passes; above it, the maximum itself.
    if (setpoint > 1.1 * limit) setpoint = limit;
    // The bar clamps to its range; a real change runs its handler, which
    // truncates the set-point to the bar's 0.1 steps and sends it.
    bar->setValue(barPosition(setpoint));
    sendComm(comm::queueSetpoints);
}

bool TPsuFrontpF::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == volted || watched == amped) && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        char key = 0;
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            key = 13;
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
            handOn = watched == volted ? voltedKeyPress(key) : ampedKeyPress(key);
        });
        if (!ok || handOn == 0) return true;
        if (handOn == key) return false;
        static_cast<QLineEdit*>(watched)->insert(QString(QLatin1Char(handOn)));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TPsuFrontpF::statvClick() { Chart1->toggleSeries(FrontpChart::voltageIndex); }
void TPsuFrontpF::stataClick() { Chart1->toggleSeries(FrontpChart::currentIndex); }
void TPsuFrontpF::statpClick() { Chart1->toggleSeries(FrontpChart::powerIndex); }
void TPsuFrontpF::statrClick() { Chart1->toggleSeries(FrontpChart::resistanceIndex); }

// ---- Statistics, status line, chart ---------------------------------------------

void TPsuFrontpF::updateMeasurementDisplay(bool showReadouts) {
    MeasurementSample sample;
    {
        // Never a measured pair half-copied by the exchange.
        std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
        sample = MeasurementSample::from(*ctx_.dev);
    }
    const SampleUpdate update = enterSample(stats_, sample);
    applyMeasurementTexts(update, showReadouts);

    const QColor lit = update.outputLit ? QColor(0, 255, 0) : QColor();
    outpan->setColour(lit);
    outindpan->setColour(lit);

    if (chartPointPending) {
        const Reading& r = update.reading;
        Chart1->appendMeasurement(r.volt, r.curr, r.power, r.resistance);
    }
    chartPointPending = false;
}

void TPsuFrontpF::applyMeasurementTexts(const SampleUpdate& update, bool showReadouts) {
    const StatisticTexts& t = update.texts;
    if (t.meanVolt) smeav->setText(qs(*t.meanVolt));
    smaxv->setText(qs(t.maxVolt));
    sminv->setText(qs(t.minVolt));
    if (t.meanCurr) smeaa->setText(qs(*t.meanCurr));
    smaxa->setText(qs(t.maxCurr));
    smina->setText(qs(t.minCurr));
    spointsl->setText(qs(t.points));

    if (showReadouts) {
        const Reading& r = update.reading;
        const ReadoutKinds& k = update.kinds;
        // A reserved answer shows its marker, without a unit.
        const auto readout = [](double value, ReadingKind kind, QChar unit) {
            return kind == ReadingKind::value ? qs(formatReading(value)) + unit : qs(readingMarker(kind));
        };
        statv->setText(readout(r.volt, k.volt, QLatin1Char('V')));
        stata->setText(readout(r.curr, k.curr, QLatin1Char('A')));
        statp->setText(readout(r.power, k.power, QLatin1Char('W')));
        statr->setText(readout(r.resistance, k.resistance, QChar(0x03A9)));
    }
    setStatusText(qs(update.statusLine));
}

void TPsuFrontpF::clearststbClick() { clearDisplayStatistics(stats_); }

void TPsuFrontpF::Chart1DblClick() { Chart1->clearPoints(); }

// ---- Manual output mode -----------------------------------------------------------

void TPsuFrontpF::enablemanualChange() {
    manualcb->setEnabled(enablemanual->isChecked());
    // The current lines go to the supply at once; unchecking changes nothing.
    if (enablemanual->isChecked()) sendComm(comm::queueUout);
}

void TPsuFrontpF::outsgbItemClick(int index) {
    {
        std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
        // The bit flips whatever the box shows.
        ctx_.dev->outMask ^= int32_t{1} << index;
    }
    sendComm(comm::queueUout);
}

void TPsuFrontpF::OutputChange() {
    ctx_.dev->outputOn = output->isChecked();
    sendComm(comm::queueSetpoints);
}

}  // namespace psu
