/*
 * Writes time-stamped entries to a file or standard output, flushing each one. open() sets the
 * start time that write() subtracts from the current time; without an open file, write() does
 * nothing.
 */
#include "traffic_record.h"

#include "scpi_command.h"

namespace psusim {

std::string recordStamp(std::chrono::steady_clock::duration sinceStart) {
    const double ms = std::chrono::duration<double, std::milli>(sinceStart).count();
    std::string text = formatFixed(ms, 3);
    // "12345.678" has 9 characters and gets 3 blanks; longer stamps stay whole.
    if (text.size() < 12) text.insert(0, 12 - text.size(), ' ');
    return text;
}

TrafficRecord::~TrafficRecord() { close(); }

bool TrafficRecord::open(const std::string& path, std::chrono::steady_clock::time_point start) {
    close();
    start_ = start;
    if (path == "-") {
        file_ = stdout;
        // Standard output belongs to the process, so close() flushes it but leaves it open.
        ownsFile_ = false;
    } else {
        file_ = std::fopen(path.c_str(), "w");
        ownsFile_ = true;
    }
    return file_ != nullptr;
}

void TrafficRecord::write(std::string_view line) {
    if (!file_) return;
    std::string entry = recordStamp(std::chrono::steady_clock::now() - start_);
    entry += ' ';
    entry += line;
    entry += '\n';
    std::fwrite(entry.data(), 1, entry.size(), file_);
    std::fflush(file_);
}

void TrafficRecord::close() {
    if (!file_) return;
    std::fflush(file_);
    if (ownsFile_) std::fclose(file_);
    file_ = nullptr;
}

}  // namespace psusim
