// The session's run journal: written while a run exists, so that the next start
// can resume a run that the program did not end (a crash, a kill, a power loss).

#include "files/ini_file.h"
#include "files/sequence_file.h"
#include "session/supply_session.h"
#include "util/duration.h"

namespace psu {

void SupplySession::setConnection(const QString& host, int port, const std::string& identity) {
    auto g = lock();
    supplyHost_ = host;
    supplyPort_ = port;
    supplyIdentity_ = identity;
    writeJournalLocked();
}

QString SupplySession::journalPath() const {
    auto g = lock();
    return journalPath_;
}

RunJournal SupplySession::journalLocked(const LinkSnapshot& values) const {
    RunJournal j;
    j.records = records_;
    j.curveStepCount = stepCount_;
    j.running = values.sequenceRunning;
    j.runSeconds = values.runSeconds;
    j.curveStep = curveStep_;
    j.lastEvaluatedSecond = run_.lastEvaluatedSecond;
    j.lastLoggedSecond = run_.lastLoggedSecond;
    j.lastLoggedMultiple = run_.lastLoggedMultiple;
    j.runStartTime = run_.runStartTime;
    j.title = title_;
    j.sequenceFile = sequenceFileName_;
    j.logFile = logFolder(dataFolder_) + logFileName(run_.runStartTime);
    j.eventsFile = logFolder(dataFolder_) + eventsFileName(run_.runStartTime);
    j.address = supplyHost_;
    j.port = supplyPort_;
    j.identity = supplyIdentity_;
    j.written = QDateTime::currentDateTime();
    return j;
}

void SupplySession::writeJournalLocked(bool finished) {
    if (!runExists_ || dataFolder_.isEmpty()) return;
    const LinkSnapshot values = link_->snapshot();
    RunJournal journal = journalLocked(values);
    const QString path = logFolder(dataFolder_) + runJournalFileName(run_.runStartTime);
    try {
        // New files (a Restart, a sequence loaded): the journal of the old ones has
        // nothing left to resume.
        if (!journalPath_.isEmpty() && journalPath_ != path) {
            RunJournal old = readRunJournal(journalPath_);
            old.finished = true;
            old.written = journal.written;
            writeRunJournal(journalPath_, old);
        }
        journalPath_ = path;
        journal.finished = finished;
        writeRunJournal(path, journal);
        journalSecond_ = values.runSeconds;
        journalProblemSaid_ = false;
    } catch (const FileError& e) {
        journalPath_ = path;
        // Said once, not at every try: the run goes on without it.
        journalSecond_ = values.runSeconds;
        if (journalProblemSaid_) return;
        journalProblemSaid_ = true;
        emit journalProblem(QStringLiteral("Run journal not written: ") + e.message());
    }
}

void SupplySession::endRun() {
    auto g = lock();
    if (!runExists_ || link_->snapshot().sequenceRunning) return;
    writeJournalLocked(true);
    runExists_ = false;
}

void SupplySession::resumeRun(const RunJournal& journal, const QDateTime& now) {
    auto g = lock();
    records_ = journal.records;
    stepCount_ = journal.curveStepCount;
    curveStep_ = journal.curveStep;
    run_.lastEvaluatedSecond = journal.lastEvaluatedSecond;
    run_.lastLoggedSecond = journal.lastLoggedSecond;
    run_.lastLoggedMultiple = journal.lastLoggedMultiple;
    // The same log and events file go on; their header is written already.
    run_.runStartTime = journal.runStartTime;
    sequenceFileName_ = journal.sequenceFile;
    if (title_.isEmpty()) title_ = journal.title;
    address_ = journal.address;
    supplyHost_ = journal.address;
    supplyPort_ = journal.port;
    supplyIdentity_ = journal.identity;
    identity_ = journal.identity;
    // The time the program was down does not count, as for a lost link.
    link_->setRunSeconds(journal.runSeconds);
    link_->setSequenceRunning(journal.running);
    runExists_ = true;
    journalPath_ = logFolder(dataFolder_) + runJournalFileName(run_.runStartTime);
    const qint64 down = journal.written.isValid() ? std::max<qint64>(0, journal.written.secsTo(now)) : 0;
    recordEvent(QStringLiteral("Resumed after a restart; the program was down for %1 s").arg(down));
    writeJournalLocked();
    recordHistoryEvent(QStringLiteral("Run resumed"));
    const SequenceEvaluation ev = evaluateLocked(link_->snapshot());
    g.unlock();
    // The views show the journal's sequence as a loaded one.
    emit sequenceLoaded(fileNamePart(journal.sequenceFile), journal.curveStepCount);
    emit runChanged(ev);
}

}  // namespace psu
