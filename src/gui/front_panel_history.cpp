// The front panel's part of the history: every poll into the run's history, the
// History window, and measurement-log files opened as charts.

#include <QDir>
#include <QFileDialog>

#include <chrono>

#include "files/measurement_log.h"
#include "files/measurement_log_reader.h"
#include "gui/front_panel_window.h"
#include "gui/history_window.h"

namespace psu {

namespace {

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void FrontPanelWindow::feedHistory(const SampleUpdate& update, const MeasurementSample& sample) {
    const int64_t now = monotonicMs();
    // The wall clock is read once per history (a time-zone lookup at every poll would cost more than the rest).
    const QDateTime wall = history_.samples().empty() && history_.events().empty() ? QDateTime::currentDateTime() : QDateTime();
    // Out-of-range and not-a-number answers are markers on the readouts, not values.
    if (update.kinds.volt == ReadingKind::value && update.kinds.curr == ReadingKind::value)
        history_.addReport(now, wall, update.reading.volt, update.reading.curr);
    if (sample.protectionCondition != lastProtection_) {
        lastProtection_ = sample.protectionCondition;
        recordHistoryEvent(lastProtection_ == 0
                               ? QStringLiteral("Protection condition cleared")
                               : QStringLiteral("Protection condition %1").arg(lastProtection_));
    }
}

void FrontPanelWindow::recordHistoryEvent(const QString& text) {
    const bool first = history_.samples().empty() && history_.events().empty();
    history_.addEvent(monotonicMs(), first ? QDateTime::currentDateTime() : QDateTime(), text);
}

HistoryWindow* FrontPanelWindow::historyWindow() const { return historyWindow_.data(); }

void FrontPanelWindow::onShowHistory() {
    if (!historyWindow_) {
        // A child of the panel: it goes with it, and the history it draws lives as long.
        historyWindow_ = new HistoryWindow(history_, ctx_.applicationTitle, this);
        historyWindow_->setWindowFlag(Qt::Window);
        historyWindow_->setAttribute(Qt::WA_DeleteOnClose);
        historyWindow_->onClear = [this] { history_.clear(); };
        historyWindow_->exportFolder = ctx_.dataFolder;
    }
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

void FrontPanelWindow::onOpenMeasurementLog() {
    QString path;
    if (askLogFileName) {
        path = askLogFileName();
    } else {
        // The log folder, made first: a dialog given a folder that does not exist opens elsewhere.
        const QString folder = logFolder(ctx_.dataFolder);
        QDir().mkpath(folder);
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Open measurement log"), folder,
                                            QStringLiteral("Measurement logs (*.txt);;All files (*)"));
    }
    if (!path.isEmpty()) openMeasurementLog(path);
}

HistoryWindow* FrontPanelWindow::openMeasurementLog(const QString& path) {
    const LogReadResult read = readMeasurementLog(path);
    if (!read.contents) {
        QString text = read.error.text;
        if (read.error.line > 0) text += QStringLiteral("\n") + path;
        fileQuestions.logFileError(text);
        return nullptr;
    }
    auto* window = new HistoryWindow(*read.contents, path, ctx_.applicationTitle, this);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

}  // namespace psu
