#pragma once
// What the front panel remembers about the current run between its handlers:
// the runner's and the measurement log's memory of the last second they handled,
// and the start of the run, which names the log file.

#include <QDateTime>
#include <cstdint>

namespace psu {

struct RunState {
    uint32_t lastEvaluatedSecond = 0;  // the run second of the last evaluation
    uint32_t lastLoggedSecond = 0;     // the run second of the last log row
    uint32_t lastLoggedMultiple = 0;   // the multiple of 360 run seconds that row was written in
    QDateTime runStartTime;            // set by START/STOP, Restart and loading a sequence
};

}  // namespace psu
