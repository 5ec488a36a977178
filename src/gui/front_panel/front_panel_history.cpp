// The front panel's part of the history: the History window over the session's
// history of the run, and measurement-log files opened as charts.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include "files/measurement_log.h"
#include "gui/widgets/file_export.h"
#include "gui/front_panel/front_panel_files.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/history/history_window.h"
#include "history/measurement_log_loader.h"

namespace psu {

ExportHeading runExportHeading(const AppContext& ctx, const QString& name) {
    return ExportHeading{ctx.title, QString::fromStdString(ctx.dev->identity()), name};
}

void FrontPanelWindow::onShowHistory() {
    if (!historyWindow_) {
        // A child of the panel: it goes with it, and the history it draws lives as long.
        historyWindow_ = new HistoryWindow(ctx_.session->history(), ctx_.applicationTitle, this);
        historyWindow_->setWindowFlag(Qt::Window);
        historyWindow_->setAttribute(Qt::WA_DeleteOnClose);
        historyWindow_->onClear = [this] { ctx_.session->clearHistory(); };
        historyWindow_->exportFolder = ctx_.dataFolder;
        historyWindow_->exportHeading = [this] { return runExportHeading(ctx_, QStringLiteral("History")); };
    }
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

void FrontPanelWindow::onOpenMeasurementLog() {
    QString path;
    if (const auto& ask = files_->questions.logFileName) {
        path = ask();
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
                if (const auto& tell = panel_->files().questions.logFileError) tell(text);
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
