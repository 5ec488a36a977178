#pragma once
// Reads a measurement log into a LogHistory on a thread of its own: the window
// thread only starts it, looks at its progress now and then, and takes the
// result. Nothing is posted per line, so a big file neither blocks nor floods
// the window thread.

#include <QLocale>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

#include "files/measurement_log_reader.h"
#include "history/log_history.h"

namespace psu {

class MeasurementLogLoader {
public:
    struct Result {
        LogReadOutcome::Status status = LogReadOutcome::Status::failed;
        LogReadError error;               // when failed
        std::shared_ptr<LogHistory> log;  // when done
    };

    // Starts reading at once. systemLocale: the form of dates tried first (the
    // window thread's system locale, handed over).
    explicit MeasurementLogLoader(const QString& path, const QLocale& systemLocale = QLocale::system());
    // Cancels and waits for the thread, which stops within 64 rows.
    ~MeasurementLogLoader();
    MeasurementLogLoader(const MeasurementLogLoader&) = delete;
    MeasurementLogLoader& operator=(const MeasurementLogLoader&) = delete;

    void cancel() { control_.cancel.store(true); }
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // The share of the file's bytes read so far, 0 to 1.
    double progress() const;
    // Once finished(): what the reading gave. The log is handed over once.
    Result takeResult();

private:
    LogReadControl control_;
    std::atomic<bool> finished_{false};
    Result result_;
    std::thread thread_;
};

}  // namespace psu
