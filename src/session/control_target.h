#pragma once
// What the control endpoint needs from the program, in one small interface: the
// state for ZARN:STATE?, the link's command queue for the supply lines, the
// program's own commands, and the communication log. The endpoint calls these
// on its own thread; none of them may block it. The program's side carries the
// commands out on its own thread and calls done there (once, even when the
// command fails); done hands the outcome back without waiting.

#include <functional>
#include <memory>
#include <string>

#include "link/client_line.h"
#include "session/control_protocol.h"
#include "session/control_state.h"

namespace psu {

struct CommandOutcome {
    bool ok = true;
    control::ControlError error = control::ControlError::executionError;
    std::string detail;  // what went wrong, in words

    static CommandOutcome success() { return {}; }
    static CommandOutcome failed(control::ControlError e, std::string why = {}) { return {false, e, std::move(why)}; }
};

class ControlTarget {
public:
    using Done = std::function<void(CommandOutcome)>;
    virtual ~ControlTarget() = default;

    // ---- The supply lines: as LinkState::queueClientLine and supplyReady ---------
    virtual bool queueSupplyLine(std::shared_ptr<ClientLine> line) = 0;
    virtual bool supplyReady() const = 0;

    // ---- The program's commands, carried out as its menus and controls do --------
    virtual void readState(std::function<void(ControlState)> done) = 0;
    // START when start, STOP otherwise; nothing when the run is so already.
    virtual void startStop(bool start, Done done) = 0;
    virtual void restart(Done done) = 0;
    virtual void loadSequence(const std::string& path, Done done) = 0;
    // As typed into the set-point edit and entered.
    virtual void enterSetpoint(bool voltage, double value, Done done) = 0;
    // As the Output button of the manual page.
    virtual void switchOutput(bool on, Done done) = 0;
    // As the double click on the sequence's name: a log row now.
    virtual void writeLogRow(Done done) = 0;

    // One entry of the communication log (connects, lines from clients, refusals).
    virtual void note(const std::string& text) = 0;
};

}  // namespace psu
