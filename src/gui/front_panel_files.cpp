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
#include "gui/comm_window.h"
#include "gui/error_report.h"
#include "gui/panel_widgets.h"
#include "gui/curve_page.h"
#include "gui/front_panel_window.h"
#include "gui/sequence_page.h"
#include "gui/telemetry_hooks.h"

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

void FrontPanelWindow::readSequenceFile(const QString& path) {
    // The core reads the whole file before it touches a record, so a file that
    // cannot be read leaves the tables as they were.
    const int steps = psu::readSequenceFile(path, records_);
    curvePage_->setStepCount(steps);
    evaluateSequence();
}

void FrontPanelWindow::writeSequenceFile(const QString& path) {
    psu::writeSequenceFile(path, records_, curveStepCount());
}

void FrontPanelWindow::onLoadSequence() {
    const QString chosen = fileQuestions.openFileName();
    if (chosen.isEmpty()) return;
    sequenceFileName = chosen;
    QDir().mkpath(ctx_.dataFolder);
    // A loaded sequence starts a new measurement log file.
    run_.runStartTime = QDateTime::currentDateTime();
    const QString name = fileNamePart(sequenceFileName);
    setSequenceCaption(name);
    readSequenceFile(sequenceFileName);
    setStatusText(QStringLiteral(" Loaded profile: ") + name);
}

void FrontPanelWindow::onSaveSequence() {
    storeChannelTable();
    storeCurveTable();
    QDir().mkpath(ctx_.dataFolder);
    writeSequenceFile(sequenceFileName);
    setStatusText(QStringLiteral(" Saved profile: ") + fileNamePart(sequenceFileName));
}

void FrontPanelWindow::onSaveSequenceAs() {
    // Stays when anything below stops the flow.
    setStatusText(QStringLiteral(" Aborted "));
    const QString chosen = fileQuestions.saveFileName();
    if (chosen.isEmpty()) return;
    // The new name holds even when the overwrite is declined: "Save actual
    // sequence!" then writes there without asking.
    sequenceFileName = withTimeExtension(chosen);
    if (QFileInfo::exists(sequenceFileName) && !fileQuestions.overwrite()) return;
    run_.runStartTime = QDateTime::currentDateTime();
    storeChannelTable();
    storeCurveTable();
    writeSequenceFile(sequenceFileName);
    const QString name = fileNamePart(sequenceFileName);
    setSequenceCaption(name);
    setStatusText(QStringLiteral(" Saved profile: ") + name);
}

void FrontPanelWindow::onSaveConfig() {
    storeChannelTable();
    storeCurveTable();
    QDir().mkpath(ctx_.configFolder);
    // Nothing is shown: the label and the status bar keep telling about the sequence file.
    writeSequenceFile(configFilePath());
}

void FrontPanelWindow::onOpenDataFolder() {
    // The folder may not exist yet; what the file manager then does is its own affair.
    (void)QDesktopServices::openUrl(QUrl::fromLocalFile(ctx_.dataFolder));
}

void FrontPanelWindow::onSequenceNameDoubleClicked() { writeLogRow(LogRowCause::DoubleClick); }

void FrontPanelWindow::writeLogRow(LogRowCause cause) {
    // Called on every tick: a multiple already logged costs nothing. A Restart's
    // row is the new run's second 0, whatever the link has counted since the reset.
    const auto runSeconds =
        cause == LogRowCause::Restart ? 0u : static_cast<uint32_t>(ctx_.link->snapshot().runSeconds);
    if (!takeLogRowTurn(cause, runSeconds, run_.lastLoggedSecond, run_.lastLoggedMultiple)) return;
    LogRowRequest request;
    request.runStartTime = run_.runStartTime;
    // The turn is taken: the row goes out whatever the memory says now.
    request.forced = true;
    request.now = QDateTime::currentDateTime();
    request.statusFlags = stats_.statusFlags;
    request.header.sequenceFileName = sequenceFileName;
    request.header.title = ctx_.title;
    auto* comm = qobject_cast<CommWindow*>(commWindow_.data());
    if (comm) request.header.address = comm->hostText();
    request.runSeconds = runSeconds;
    request.header.identity = ctx_.dev->identity;
    request.header.userData = ctx_.dev->userData;

    const LogRowResult result = psu::writeLogRow(ctx_.dataFolder, request, run_.lastLoggedSecond, stats_.log);
    if (result.outcome == LogRowResult::Outcome::Skipped) return;
    setStatusText(result.statusText);
    if (result.outcome == LogRowResult::Outcome::Failed) {
        fileQuestions.logFileError(result.errorMessage);
        return;
    }
    if (comm && !result.commLogLine.isEmpty()) comm->logLine(result.commLogLine);
    telemetryLogRowWritten(ctx_, logFolder(ctx_.dataFolder) + logFileName(request.runStartTime));
}

}  // namespace psu
