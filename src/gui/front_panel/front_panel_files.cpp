// The front panel's files: loading and saving sequence files, saving the
// configuration, opening the data folder, and writing the measurement log.
// The file formats live in the core; these handlers ask the user, call the
// core and show the outcome.

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTableWidget>
#include <QUrl>

#include "files/measurement_log.h"
#include "files/sequence_file.h"
#include "gui/widgets/error_report.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/front_panel/curve_page.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/front_panel/sequence_page.h"

namespace psu {

void FrontPanelWindow::connectFileHandlers() {
    auto on = [this](auto&& fn) { return [this, fn] { guarded(this, fn); }; };
    connect(loadSequenceAction, &QAction::triggered, this, on([this] { onLoadSequence(); }));
    connect(saveSequenceAction, &QAction::triggered, this, on([this] { onSaveSequence(); }));
    connect(saveSequenceAsAction, &QAction::triggered, this, on([this] { onSaveSequenceAs(); }));
    connect(saveConfigAction, &QAction::triggered, this, on([this] { onSaveConfig(); }));
    connect(openDataFolderAction, &QAction::triggered, this, on([this] { onOpenDataFolder(); }));
    connect(sequencePage_, &SequencePage::sequenceNameDoubleClicked, this,
            on([this] { onSequenceNameDoubleClicked(); }));

    // The save flow asks its own question, after the extension rule has named
    // the file that is really written.
    saveDialog->setOption(QFileDialog::DontConfirmOverwrite, true);

    fileQuestions.openFileName = [this] { return askOpenFileName(); };
    fileQuestions.saveFileName = [this] { return askSaveFileName(); };
    fileQuestions.overwrite = [this] { return askOverwrite(); };
    fileQuestions.logFileError = [this](const QString& text) { showLogFileError(text); };
}

QString FrontPanelWindow::askOpenFileName() {
    if (openDialog->exec() != QDialog::Accepted) return {};
    return openDialog->selectedFiles().value(0);
}

QString FrontPanelWindow::askSaveFileName() {
    if (saveDialog->exec() != QDialog::Accepted) return {};
    return saveDialog->selectedFiles().value(0);
}

bool FrontPanelWindow::askOverwrite() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Warning - file exists!"),
                    QStringLiteral("Do you want to overwrite existing file?"), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void FrontPanelWindow::showLogFileError(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ctx_.applicationTitle, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString FrontPanelWindow::configFolder() const { return ctx_.configFolder; }

QString FrontPanelWindow::configFilePath() const { return ctx_.configFolder + QLatin1String(configFileName); }

void FrontPanelWindow::onSequenceLoaded(const QString& name, int steps) {
    curvePage_->setStepCount(steps);
    if (!name.isEmpty()) setSequenceCaption(name);
}

void FrontPanelWindow::onLoadSequence() {
    const QString chosen = fileQuestions.openFileName();
    if (chosen.isEmpty()) return;
    const QString name = fileNamePart(chosen);
    // The label names the file even when it cannot be read; the records then stay.
    setSequenceCaption(name);
    // The grids follow the session's signals, as for a load by anyone else.
    ctx_.session->loadSequence(chosen);
    setStatusText(QStringLiteral(" Loaded profile: ") + name);
}

void FrontPanelWindow::onSaveSequence() {
    storeChannelTable();
    storeCurveTable();
    QDir().mkpath(ctx_.dataFolder);
    ctx_.session->saveSequence(sequenceFileName());
    setStatusText(QStringLiteral(" Saved profile: ") + fileNamePart(sequenceFileName()));
}

void FrontPanelWindow::onSaveSequenceAs() {
    // Stays when anything below stops the flow.
    setStatusText(QStringLiteral(" Aborted "));
    const QString chosen = fileQuestions.saveFileName();
    if (chosen.isEmpty()) return;
    // The new name holds even when the overwrite is declined: "Save actual
    // sequence!" then writes there without asking.
    const QString path = withTimeExtension(chosen);
    setSequenceFileName(path);
    if (QFileInfo::exists(path) && !fileQuestions.overwrite()) return;
    ctx_.session->markRunStart();
    storeChannelTable();
    storeCurveTable();
    ctx_.session->saveSequence(path);
    const QString name = fileNamePart(path);
    setSequenceCaption(name);
    setStatusText(QStringLiteral(" Saved profile: ") + name);
}

void FrontPanelWindow::onSaveConfig() {
    storeChannelTable();
    storeCurveTable();
    QDir().mkpath(ctx_.configFolder);
    // Nothing is shown: the label and the status bar keep telling about the sequence file.
    ctx_.session->saveSequence(configFilePath());
}

void FrontPanelWindow::onOpenDataFolder() {
    // The folder may not exist yet; what the file manager then does is its own affair.
    (void)QDesktopServices::openUrl(QUrl::fromLocalFile(ctx_.dataFolder));
}

void FrontPanelWindow::onSequenceNameDoubleClicked() { writeLogRow(LogRowCause::DoubleClick); }

void FrontPanelWindow::writeLogRow(LogRowCause cause) { ctx_.session->writeLogRow(cause); }

void FrontPanelWindow::onLogRowDone(const LogRowResult& result) {
    setStatusText(result.statusText);
    if (result.outcome == LogRowResult::Outcome::Failed) {
        fileQuestions.logFileError(result.errorMessage);
        return;
    }
    if (!result.commLogLine.isEmpty()) ctx_.session->logNote(result.commLogLine);
}

}  // namespace psu
