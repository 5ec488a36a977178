#pragma once
// The traffic record: one line per received line, in the order received,
//   <ms> <line>
// where <ms> is the time since the given start on the monotonic clock (psusim
// passes the clock's origin), in milliseconds with three decimals, right-aligned
// in at least 12 characters, followed by
// exactly one blank and the line as received (without its line end). Each entry
// is flushed at once, before the line is answered, so a reader that sees an
// answer also finds the line in the record.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace psusim {

class TrafficRecord {
public:
    TrafficRecord() = default;
    ~TrafficRecord();
    TrafficRecord(const TrafficRecord&) = delete;
    TrafficRecord& operator=(const TrafficRecord&) = delete;

    // "-" means standard output. False when the file cannot be opened.
    bool open(const std::string& path, std::chrono::steady_clock::time_point start);
    bool isOpen() const { return file_ != nullptr; }
    void write(std::string_view line);
    void close();

private:
    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    std::chrono::steady_clock::time_point start_;
};

// The time stamp text of one entry, e.g. "   12345.678".
std::string recordStamp(std::chrono::steady_clock::duration sinceStart);

}  // namespace psusim
