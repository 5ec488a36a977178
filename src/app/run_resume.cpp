#include "app/run_resume.h"

#include <QMessageBox>
#include <cstdio>

#include "app/startup.h"
#include "files/connection_settings.h"
#include "files/ini_file.h"
#include "files/run_journal.h"
#include "files/run_settings.h"
#include "files/sequence_file.h"
#include "gui/comm/comm_window.h"
#include "gui/front_panel/front_panel_window.h"
#include "util/duration.h"

namespace psu {

namespace {

void printLine(const QString& text) {
    std::fputs((QStringLiteral("zarnpsu: ") + text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// A problem with the journals: standard error and the communication log, and a
// box when someone is there to read it.
void tellProblem(Program& program, const QString& text, bool withBox) {
    printLine(text);
    program.comm->logLine(text);
    if (!withBox) return;
    QMessageBox box(QMessageBox::Warning, program.ctx.applicationTitle, text, QMessageBox::Ok,
                    program.frontPanel.get());
    box.setObjectName(QStringLiteral("journalProblem"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString questionText(const RunJournal& journal) {
    const QString identity = linkText(journal.identity);
    // One arg call fills all four places in a single pass, so a file name or identity that itself
    // contains "%2" is shown as it is.
    return QStringLiteral("A run of %1 was interrupted at %2 on %3 (%4). Resume it?")
        .arg(fileNamePart(journal.sequenceFile), QString::fromStdString(formatDurationLong(journal.runSeconds)),
             identity.trimmed(), journal.written.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

}  // namespace

bool offerRunResume(Program& program) {
    AppContext& ctx = program.ctx;
    const RunSettingsRead read = readRunSettings(ctx.configFolder + QLatin1String(configFileName));
    for (const QString& problem : read.problems) printLine(problem);
    const RunSettings& settings = read.settings;
    // Never: not even looked at; the journals stay as they are.
    if (settings.resume == ResumeMode::never) return false;
    const bool asking = settings.resume == ResumeMode::ask;
    // A start that closes by itself (the demo, tests) has nobody to answer a box,
    // and one would hold it before its loop for good.
    const bool someoneToAsk = !program.hooks.exitAfterMs;

    const JournalSearch found = findOpenRunJournal(logFolder(ctx.dataFolder), QDateTime::currentDateTime(), settings);
    for (const QString& refused : found.refused) tellProblem(program, refused, asking && someoneToAsk);
    if (!found.open) return false;
    RunJournal journal = *found.open;

    if (asking && !someoneToAsk) {
        // Not resumed unasked: resuming switches the supply's output on again.
        tellProblem(program,
                    QStringLiteral("Run journal \"%1\" not offered: this start closes by itself, with nobody to ask")
                        .arg(found.openPath),
                    false);
        return false;
    }
    if (asking) {
        QMessageBox box(QMessageBox::Question, ctx.applicationTitle, questionText(journal),
                        QMessageBox::Yes | QMessageBox::No, program.frontPanel.get());
        box.setObjectName(QStringLiteral("resumeQuestion"));
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Yes);
        if (box.exec() != QMessageBox::Yes) {
            // Declined: not offered again.
            journal.finished = true;
            try {
                writeRunJournal(found.openPath, journal);
            } catch (const FileError& e) {
                tellProblem(program, e.message(), true);
            }
            return false;
        }
    }
    program.frontPanel->resumeRun(journal);
    // The fields show where the run's supply is; the handshake goes on, without a
    // reset, only with the supply of the journal's identity.
    program.comm->setAddressFields(journal.address, QString::number(journal.port));
    ctx.session->resumeConnection(journal.address, journal.port, journal.identity);
    return true;
}

}  // namespace psu
