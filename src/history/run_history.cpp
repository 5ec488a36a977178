/*
 * Records reports and events of a run under one lock and maps their monotonic times to the wall
 * clock. The first report or event after a start or clear() fixes the anchor that the later ones
 * are measured from. Every change bumps the revision while the lock is held, and the copying
 * getters all go through read().
 */
#include "history/run_history.h"

namespace psu {

RunHistory::Contents::Contents() : samples_(seriesCount, bucketCapacity, firstBucketSpanMs) {}

// Called with the lock held, before anything is stored, so a stored entry has an anchor to be
// mapped by.
void RunHistory::Contents::anchor(int64_t monoMs, const QDateTime& wallNow) {
    if (anchored_) return;
    anchored_ = true;
    anchorMono_ = monoMs;
    // The wall clock is read once per history: a time-zone lookup at every poll would cost more than the rest.
    anchorWall_ = wallNow.isValid() ? wallNow : QDateTime::currentDateTime();
    anchorWallMs_ = anchorWall_.toMSecsSinceEpoch();
}

QDateTime RunHistory::Contents::wallTime(int64_t monoMs) const {
    if (!anchored_) return {};
    // With the anchor at 5000 ms and 08:00:00, a monotonic 8000 ms gives 08:00:03.
    return anchorWall_.addMSecs(monoMs - anchorMono_);
}

void RunHistory::addReport(int64_t monoMs, const QDateTime& wallNow, double volt, double curr) {
    // Power is taken per sample: 10 V at 1 A and 20 V at 3 A average 35 W, where the product of
    // the means would give 30 W.
    const double values[seriesCount] = {volt, curr, volt * curr};
    std::lock_guard<std::mutex> g(lock_);
    contents_.anchor(monoMs, wallNow);
    contents_.samples_.add(monoMs, values);
    revision_.fetch_add(1, std::memory_order_release);
}

void RunHistory::addEvent(int64_t monoMs, const QDateTime& wallNow, const QString& text) {
    std::lock_guard<std::mutex> g(lock_);
    contents_.anchor(monoMs, wallNow);
    // Dropping before appending keeps the count from ever passing eventCapacity.
    if (contents_.events_.size() >= eventCapacity) contents_.events_.pop_front();
    contents_.events_.push_back({monoMs, text});
    revision_.fetch_add(1, std::memory_order_release);
}

void RunHistory::clear() {
    std::lock_guard<std::mutex> g(lock_);
    contents_.samples_.clear();
    contents_.events_.clear();
    // The next report or event sets a new anchor. The revision moves on instead of restarting, so
    // a window notices the clearing too.
    contents_.anchored_ = false;
    revision_.fetch_add(1, std::memory_order_release);
}

SampleHistory RunHistory::samples() const {
    // The lambda returns by value, so the copy is made under the lock and no reference outlives
    // it.
    return read([](const Contents& c) { return c.samples(); });
}

std::deque<HistoryEvent> RunHistory::events() const {
    return read([](const Contents& c) { return c.events(); });
}

QDateTime RunHistory::wallTime(int64_t monoMs) const {
    return read([monoMs](const Contents& c) { return c.wallTime(monoMs); });
}

bool RunHistory::empty() const {
    return read([](const Contents& c) { return c.empty(); });
}

}  // namespace psu
