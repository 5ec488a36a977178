#pragma once
// What ZARN:STATE? tells a script, gathered by the program's side in one go,
// and the one JSON line it is written as.

#include <cstdint>
#include <string>

namespace psu {

struct ControlState {
    // The connection.
    bool connected = false;  // a connection runs its loop and its link is not lost
    bool linkLost = false;
    std::string address;   // host:port of the connection, or where Connect would dial
    std::string identity;  // the supply's answer to *IDN? (bytes as it sent them)
    // The latest poll.
    double voltage = 0.0;
    double current = 0.0;
    int32_t inputCondition = 0;
    int32_t shutdownCondition = 0;
    int32_t protectionCondition = 0;
    // The run.
    bool running = false;
    int32_t runSeconds = 0;
    int step = 0;  // the curve step in force, from 1; 0: none
    int steps = 0;
    std::string sequenceFile;
    // The outputs.
    bool outputOn = false;
    int32_t userOutputs = 0;  // as the last poll sent them
    double voltageSetpoint = 0.0;
    double currentSetpoint = 0.0;
    int clients = 0;  // of the control endpoint
};

// One line of compact JSON (no line end): connection, sample, run, outputs.
std::string controlStateJson(const ControlState& state);

}  // namespace psu
