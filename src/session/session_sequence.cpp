// The session's sequence files: loading and saving them, whoever asks (a menu,
// the start-up, a script); the views follow the session's signals.

#include <QDir>

#include "files/sequence_file.h"
#include "session/supply_session.h"

namespace psu {

void SupplySession::loadSequence(const QString& path) {
    {
        auto g = lock();
        sequenceFileName_ = path;
        QDir().mkpath(dataFolder_);
        // A loaded sequence starts a new measurement log file.
        markRunStart();
    }
    readSequence(path, fileNamePart(path));
}

void SupplySession::readSequence(const QString& path, const QString& name) {
    int steps = 0;
    SequenceEvaluation ev;
    {
        auto g = lock();
        // The core reads the whole file before it touches a record, so a file that
        // cannot be read leaves the records as they were.
        steps = readSequenceFile(path, records_);
        stepCount_ = steps;
        ev = evaluateLocked(link_->snapshot());
    }
    // Outside the lock: a view that shows them at once holds up no pass meanwhile.
    emit sequenceLoaded(name, steps);
    emit runChanged(ev);
}

SequenceEvaluation SupplySession::haltRun() {
    auto g = lock();
    link_->setSequenceRunning(false);
    recordHistoryEvent(QStringLiteral("Sequence STOP"));
    const SequenceEvaluation ev = evaluateLocked(link_->snapshot());
    g.unlock();
    emit runChanged(ev);
    return ev;
}

void SupplySession::saveSequence(const QString& path) const {
    auto g = lock();
    writeSequenceFile(path, records_, stepCount_);
}

}  // namespace psu
