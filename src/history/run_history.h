#pragma once
// Voltage, current and power of a whole run, fed by every poll report, in the
// constant memory of a SampleHistory; plus the run's events (sequence START and
// STOP, link lost and restored, protection flags) to mark on the time axis. The
// samples are placed by a monotonic clock, so a clock change cannot fold the
// time axis; the wall-clock time of the first sample maps them to dates.
//
// Fed on one thread (the session's) and drawn on another (the window's): the
// history owns its lock, and readers see its contents in one piece through read().

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "history/sample_history.h"

namespace psu {

struct HistoryEvent {
    int64_t ms = 0;  // the monotonic clock of the samples
    QString text;
};

class RunHistory {
public:
    enum Series { voltage = 0, current = 1, power = 2 };
    static constexpr int seriesCount = 3;
    // 2048 buckets of 100 ms at first: 3.4 minutes before the first merge, and a
    // week still in buckets of under 10 minutes.
    static constexpr std::size_t bucketCapacity = 2048;
    static constexpr int64_t firstBucketSpanMs = 100;
    // Events beyond this many drop the oldest: a flapping link cannot grow memory.
    static constexpr std::size_t eventCapacity = 5000;

    // What the history holds at one moment: the samples, the events and the
    // clock's anchor.
    class Contents {
    public:
        Contents();
        const SampleHistory& samples() const { return samples_; }
        const std::deque<HistoryEvent>& events() const { return events_; }
        // The wall-clock time of a point of the monotonic clock (invalid before the first sample or event).
        QDateTime wallTime(int64_t monoMs) const;
        // The same as milliseconds since the epoch: no time-zone lookup, for drawing.
        int64_t wallMs(int64_t monoMs) const { return anchorWallMs_ + (monoMs - anchorMono_); }
        bool empty() const { return samples_.empty() && events_.empty(); }

    private:
        friend class RunHistory;
        void anchor(int64_t monoMs, const QDateTime& wallNow);

        SampleHistory samples_;
        std::deque<HistoryEvent> events_;
        bool anchored_ = false;
        int64_t anchorMono_ = 0;
        QDateTime anchorWall_;
        int64_t anchorWallMs_ = 0;
    };

    RunHistory() = default;

    // monoMs: the monotonic clock; wallNow: the same instant on the wall clock,
    // used only for the first sample or event after a start or Clear (invalid: the
    // history reads the wall clock itself then, once).
    void addReport(int64_t monoMs, const QDateTime& wallNow, double volt, double curr);
    void addEvent(int64_t monoMs, const QDateTime& wallNow, const QString& text);
    void clear();

    // Runs read(contents) with the contents held still, and returns what it
    // returns. The feeding thread waits meanwhile: keep it short.
    template <typename Read>
    auto read(Read&& read) const {
        std::lock_guard<std::mutex> g(lock_);
        return read(static_cast<const Contents&>(contents_));
    }
    // Copies, each taken in one piece (checks and diagnostics).
    SampleHistory samples() const;
    std::deque<HistoryEvent> events() const;
    QDateTime wallTime(int64_t monoMs) const;
    bool empty() const;
    // Bumped by every change: a window redraws only when it moved.
    uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

private:
    mutable std::mutex lock_;
    Contents contents_;
    std::atomic<uint64_t> revision_{0};
};

}  // namespace psu
