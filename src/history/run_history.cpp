/*
 * Records samples and events on the monotonic clock, tied to wall time by one anchor that the
 * first report or event sets.
 */
#include "history/run_history.h"

namespace psu {

RunHistory::RunHistory() : samples_(seriesCount, bucketCapacity, firstBucketSpanMs) {}

void RunHistory::anchor(int64_t monoMs, const QDateTime& wallNow) {
    if (anchored_) return;
    anchored_ = true;
    anchorMono_ = monoMs;
    anchorWall_ = wallNow;
    anchorWallMs_ = wallNow.toMSecsSinceEpoch();
}

void RunHistory::addReport(int64_t monoMs, const QDateTime& wallNow, double volt, double curr) {
    anchor(monoMs, wallNow);
    // Power is multiplied per report, so a merged bucket holds the mean of the products, not the
    // product of the means.
    const double values[seriesCount] = {volt, curr, volt * curr};
    samples_.add(monoMs, values);
    ++revision_;
}

void RunHistory::addEvent(int64_t monoMs, const QDateTime& wallNow, const QString& text) {
    anchor(monoMs, wallNow);
    if (events_.size() >= eventCapacity) events_.pop_front();
    events_.push_back({monoMs, text});
    ++revision_;
}

void RunHistory::clear() {
    samples_.clear();
    events_.clear();
    // The next report or event sets a new anchor.
    anchored_ = false;
    ++revision_;
}

QDateTime RunHistory::wallTime(int64_t monoMs) const {
    // Gives an invalid time before the first anchor.
    if (!anchored_) return {};
    return anchorWall_.addMSecs(monoMs - anchorMono_);
}

}  // namespace psu
