#include "gui/front_panel/front_panel_files.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <exception>

#include "files/connection_settings.h"
#include "files/measurement_log.h"
#include "files/sequence_file.h"
#include "gui/app_context.h"
#include "gui/front_panel/curve_page.h"
#include "gui/front_panel/sequence_page.h"
#include "gui/widgets/error_report.h"
#include "gui/widgets/panel_widgets.h"

namespace psu {

FrontPanelFiles::FrontPanelFiles(AppContext& ctx, QWidget* panel, SequencePage& sequence, CurvePage& curve,
                                 std::function<void(const QString&)> say)
    : QObject(panel), ctx_(ctx), panel_(panel), sequence_(sequence), curve_(curve), say_(std::move(say)) {
    setObjectName(QStringLiteral("frontfiles"));
    const QString filter = QString::fromLatin1(fileFilter);
    openDialog_ = named(new QFileDialog(panel), "OpenDialog1");
    openDialog_->setNameFilter(filter);
    openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    saveDialog_ = named(new QFileDialog(panel), "SaveDialog1");
    saveDialog_->setNameFilter(filter);
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    // The save flow asks its own question, after the extension rule has named
    // the file that is really written.
    saveDialog_->setOption(QFileDialog::DontConfirmOverwrite, true);

    questions.openFileName = [this] { return askOpenFileName(); };
    questions.saveFileName = [this] { return askSaveFileName(); };
    questions.overwrite = [this] { return askOverwrite(); };
    questions.logFileError = [this](const QString& text) { showLogFileError(text); };
}

void FrontPanelFiles::openDialogsInDataFolder() {
    // A dialog given a folder that does not exist opens in the current one.
    QDir().mkpath(ctx_.dataFolder);
    openDialog_->setDirectory(ctx_.dataFolder);
    saveDialog_->setDirectory(ctx_.dataFolder);
}

QString FrontPanelFiles::askOpenFileName() {
    if (openDialog_->exec() != QDialog::Accepted) return {};
    return openDialog_->selectedFiles().value(0);
}

QString FrontPanelFiles::askSaveFileName() {
    if (saveDialog_->exec() != QDialog::Accepted) return {};
    return saveDialog_->selectedFiles().value(0);
}

bool FrontPanelFiles::askOverwrite() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Warning - file exists!"),
                    QStringLiteral("Do you want to overwrite existing file?"), QMessageBox::Yes | QMessageBox::No,
                    panel_);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void FrontPanelFiles::showLogFileError(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ctx_.applicationTitle, text, QMessageBox::Ok, panel_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString FrontPanelFiles::configFilePath() const { return ctx_.configFolder + QLatin1String(configFileName); }

void FrontPanelFiles::storeTables() {
    sequence_.storeTable();
    curve_.storeTable();
}

void FrontPanelFiles::onSequenceLoaded(const QString& name, int steps) {
    curve_.setStepCount(steps);
    if (!name.isEmpty()) sequence_.setSequenceCaption(name);
}

void FrontPanelFiles::onLoadSequence() {
    const QString chosen = questions.openFileName();
    if (!chosen.isEmpty()) loadSequence(chosen);
}

void FrontPanelFiles::loadSequence(const QString& path) {
    const QString name = fileNamePart(path);
    // The label names the file even when it cannot be read; the records then stay.
    sequence_.setSequenceCaption(name);
    // The grids follow the session's signals, as for a load by anyone else.
    ctx_.session->loadSequence(path);
    say_(QStringLiteral(" Loaded profile: ") + name);
}

void FrontPanelFiles::onSaveSequence() {
    storeTables();
    QDir().mkpath(ctx_.dataFolder);
    const QString path = ctx_.session->sequenceFileName();
    ctx_.session->saveSequence(path);
    say_(QStringLiteral(" Saved profile: ") + fileNamePart(path));
}

void FrontPanelFiles::onSaveSequenceAs() {
    // Stays when anything below stops the flow.
    say_(QStringLiteral(" Aborted "));
    const QString chosen = questions.saveFileName();
    if (chosen.isEmpty()) return;
    // The new name holds even when the overwrite is declined: "Save actual
    // sequence!" then writes there without asking.
    const QString path = withTimeExtension(chosen);
    ctx_.session->setSequenceFileName(path);
    if (QFileInfo::exists(path) && !questions.overwrite()) return;
    ctx_.session->markRunStart();
    storeTables();
    ctx_.session->saveSequence(path);
    const QString name = fileNamePart(path);
    sequence_.setSequenceCaption(name);
    say_(QStringLiteral(" Saved profile: ") + name);
}

void FrontPanelFiles::onSaveConfig() {
    storeTables();
    QDir().mkpath(ctx_.configFolder);
    // Nothing is shown: the label and the status bar keep telling about the sequence file.
    ctx_.session->saveSequence(configFilePath());
}

void FrontPanelFiles::onOpenDataFolder() {
    // The folder may not exist yet; what the file manager then does is its own affair.
    (void)QDesktopServices::openUrl(QUrl::fromLocalFile(ctx_.dataFolder));
}

void FrontPanelFiles::loadConfiguration() {
    // The folder exists after the first start even when nothing was ever saved.
    QDir().mkpath(ctx_.configFolder);
    const QString path = configFilePath();
    // No configuration: the tables of the window layout stay, and nothing is said.
    if (!QFileInfo::exists(path)) return;
    const QString caption = sequence_.sequenceCaption();
    try {
        // The file also keeps the program's settings (the last connection, the
        // reconnect, telemetry, the control endpoint), which it writes itself: a
        // file with nothing but those holds no default sequence, and loading it
        // would put empty tables in place of the layout's.
        if (!holdsSequence(path)) return;
        sequence_.setSequenceCaption(QStringLiteral("Default sequence loaded..."));
        ctx_.session->readSequence(path);
    } catch (const std::exception& e) {
        // This runs before the message loop, outside every handler's error report.
        // A configuration that cannot be read (locked, not a file, too large) must
        // not stop the program: the layout's tables stay, the label does not claim
        // a load, the status bar says so, and the error is reported as soon as the
        // window is up.
        sequence_.setSequenceCaption(caption);
        say_(QStringLiteral(" Configuration not loaded: ") + fileNamePart(path));
        const QString text = QString::fromUtf8(e.what());
        // The panel is the timer's context: a panel gone before the loop runs takes the report with it.
        QWidget* panel = panel_;
        QTimer::singleShot(0, panel, [panel, text] { showErrorReport(panel, text); });
        return;
    }
    say_(QStringLiteral(" Loaded configuration: ") + fileNamePart(path));
}

void FrontPanelFiles::onLogRowDone(const LogRowResult& result) {
    say_(result.statusText);
    if (result.outcome == LogRowResult::Outcome::Failed) {
        questions.logFileError(result.errorMessage);
        return;
    }
    if (!result.commLogLine.isEmpty()) ctx_.session->logNote(result.commLogLine);
}

}  // namespace psu
