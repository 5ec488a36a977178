/*
 * Runs readMeasurementLog on its own thread and passes the outcome to the owner through a single
 * flag. control_ is shared while reading, for cancelling and byte counts; result_ belongs to the
 * thread until finished() is true.
 */
#include "history/measurement_log_loader.h"

#include <algorithm>

#include <pthread.h>

namespace psu {

MeasurementLogLoader::MeasurementLogLoader(const QString& path, const QLocale& systemLocale) {
    thread_ = std::thread([this, path, systemLocale] {
        pthread_setname_np(pthread_self(), "log reader");
        auto log = std::make_shared<LogHistory>();
        const LogReadOutcome outcome = readMeasurementLog(
            path, [&log](const LogFileRow& row) { log->addRow(row); }, &control_, systemLocale);
        result_.status = outcome.status;
        result_.error = outcome.error;
        if (outcome.status == LogReadOutcome::Status::done) {
            log->header = outcome.header;
            result_.log = std::move(log);
        }
        // Must come after the last write to result_: the release pairs with the acquire in
        // finished(), which makes those writes visible to the taker.
        finished_.store(true, std::memory_order_release);
    });
}

MeasurementLogLoader::~MeasurementLogLoader() {
    cancel();
    // The thread uses members through this, so it must end before they are destroyed.
    if (thread_.joinable()) thread_.join();
}

double MeasurementLogLoader::progress() const {
    const int64_t total = control_.bytesTotal.load(std::memory_order_relaxed);
    if (total <= 0) return finished() ? 1.0 : 0.0;
    return std::min(
        1.0, static_cast<double>(control_.bytesRead.load(std::memory_order_relaxed)) / static_cast<double>(total));
}

MeasurementLogLoader::Result MeasurementLogLoader::takeResult() {
    if (!finished()) return {};
    return std::move(result_);
}

}  // namespace psu
