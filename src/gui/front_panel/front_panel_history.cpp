// The front panel's part of the history: every poll into the run's history, the
// History window, and measurement-log files opened as charts.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <chrono>

#include "files/measurement_log.h"
#include "gui/widgets/file_export.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/history/history_window.h"
#include "history/measurement_log_loader.h"

namespace psu {

namespace {

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void FrontPanelWindow::feedHistory(const Sample& sample) {
    const int64_t now = monotonicMs();
    // The wall clock is read once per history (a time-zone lookup at every poll would cost more than the rest).
    const QDateTime wall =
        history_.samples().empty() && history_.events().empty() ? QDateTime::currentDateTime() : QDateTime();
    // Out-of-range and not-a-number answers are markers on the readouts, not values.
    if (sample.kinds.measured()) history_.addReport(now, wall, sample.reading.volt, sample.reading.curr);
    if (sample.protectionCondition != lastProtection_) {
        lastProtection_ = sample.protectionCondition;
        recordHistoryEvent(lastProtection_ == 0 ? QStringLiteral("Protection condition cleared")
                                                : QStringLiteral("Protection condition %1").arg(lastProtection_));
    }
}

void FrontPanelWindow::recordHistoryEvent(const QString& text) {
    const bool first = history_.samples().empty() && history_.events().empty();
    history_.addEvent(monotonicMs(), first ? QDateTime::currentDateTime() : QDateTime(), text);
}

HistoryWindow* FrontPanelWindow::historyWindow() const { return historyWindow_.data(); }

ExportHeading runExportHeading(const AppContext& ctx, const QString& name) {
    return ExportHeading{ctx.title, QString::fromStdString(ctx.dev->identity), name};
}

void FrontPanelWindow::onShowHistory() {
    if (!historyWindow_) {
        // A child of the panel: it goes with it, and the history it draws lives as long.
        historyWindow_ = new HistoryWindow(history_, ctx_.applicationTitle, this);
        historyWindow_->setWindowFlag(Qt::Window);
        historyWindow_->setAttribute(Qt::WA_DeleteOnClose);
        historyWindow_->onClear = [this] { history_.clear(); };
        historyWindow_->exportFolder = ctx_.dataFolder;
        historyWindow_->exportHeading = [this] { return runExportHeading(ctx_, QStringLiteral("History")); };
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
        // Guarded: the panel may be closed while the dialog runs its own event loop.
        QPointer<QFileDialog> dialog = newOpenLogDialog(this, folder);
        const bool accepted = dialog->exec() == QDialog::Accepted;
        if (!dialog) return;
        if (accepted) path = dialog->selectedFiles().value(0);
        delete dialog;
    }
    if (!path.isEmpty()) openMeasurementLog(path);
}

namespace {

// One log being read: the reader's thread, the progress dialog, and the timer
// that looks at both. A child of the front panel, so closing the program in the
// middle of a load cancels the reading and waits the moment it takes to stop.
class LogOpening : public QObject {
public:
    LogOpening(const QString& path, FrontPanelWindow* panel, const QString& caption)
        : QObject(panel), path_(path), panel_(panel), caption_(caption), loader_(path, QLocale::system()) {
        setObjectName(QStringLiteral("logOpening"));
        QString name = QFileInfo(path).fileName();
        if (name.size() > 80) name = name.left(77) + QStringLiteral("...");
        dialog_ =
            new QProgressDialog(QStringLiteral("Reading %1...").arg(name), QStringLiteral("Cancel"), 0, 1000, panel);
        dialog_->setObjectName(QStringLiteral("logprogress"));
        dialog_->setWindowTitle(caption);
        // The panel stays in use while a long log is read.
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        // Shown only when the reading takes a while.
        dialog_->setMinimumDuration(500);
        connect(dialog_, &QProgressDialog::canceled, this, [this] {
            cancelled_ = true;
            loader_.cancel();
        });
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            if (!loader_.finished()) {
                if (dialog_) dialog_->setValue(static_cast<int>(loader_.progress() * 1000));
                return;
            }
            timer->stop();
            finish();
        });
        timer->start(100);
    }

    ~LogOpening() override { delete dialog_.data(); }

private:
    void finish() {
        // A Cancel is a Cancel, even when the reading was done before it arrived.
        if (dialog_ && dialog_->wasCanceled()) cancelled_ = true;
        delete dialog_.data();
        MeasurementLogLoader::Result result = loader_.takeResult();
        if (!cancelled_) {
            if (result.status == LogReadOutcome::Status::done && result.log) {
                auto* window = new HistoryWindow(std::move(result.log), path_, caption_, panel_);
                window->setWindowFlag(Qt::Window);
                window->setAttribute(Qt::WA_DeleteOnClose);
                window->show();
            } else if (result.status == LogReadOutcome::Status::failed) {
                QString text = result.error.text;
                if (result.error.line > 0) text += QStringLiteral("\n") + path_;
                if (panel_->fileQuestions.logFileError) panel_->fileQuestions.logFileError(text);
            }
        }
        deleteLater();
    }

    QString path_;
    FrontPanelWindow* panel_;
    QString caption_;
    QPointer<QProgressDialog> dialog_;
    bool cancelled_ = false;
    MeasurementLogLoader loader_;
};

}  // namespace

void FrontPanelWindow::openMeasurementLog(const QString& path) { new LogOpening(path, this, ctx_.applicationTitle); }

}  // namespace psu
