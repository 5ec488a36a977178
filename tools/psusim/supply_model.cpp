#include "supply_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace psusim {

namespace {

constexpr std::size_t errorQueueSize = 16;

// Standard SCPI error numbers used here.
constexpr int dataTypeError = -104;
constexpr int parameterNotAllowed = -108;
constexpr int missingParameter = -109;
constexpr int undefinedHeader = -113;
constexpr int settingsConflict = -221;
constexpr int dataOutOfRange = -222;
constexpr int illegalParameter = -224;
constexpr int queueOverflow = -350;

std::string numberText(double value) { return formatFixed(value, 4); }

std::string gText(double value) {
    // Ratings in the model name: "70", "1.5".
    std::string s = formatFixed(value, 3);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::optional<bool> parseRemote(std::string_view text) {
    if (equalsNoCase(text, "REM") || equalsNoCase(text, "REMOTE")) return true;
    if (equalsNoCase(text, "LOC") || equalsNoCase(text, "LOCAL")) return false;
    return std::nullopt;
}

}  // namespace

std::string defaultIdentity(double voltMax, double currMax) {
    return "DELTA SIM,PS " + gText(voltMax) + "-" + gText(currMax) + ",SIM000001,psusim 1.0";
}

// A null set or query pointer means that the header has no such form; using it is reported as an
// undefined header. The measurement flag marks answers that longAnswer may pad.
struct SupplyModel::Command {
    std::string_view pattern;
    void (SupplyModel::*set)(const ScpiCommand&);
    std::optional<std::string> (SupplyModel::*query)(const ScpiCommand&);
    bool measurement;
};

const SupplyModel::Command* SupplyModel::findCommand(const ScpiCommand& cmd) {
    using M = SupplyModel;
    static const std::array<Command, 33> commands{{
        {"*IDN", nullptr, &M::identity, false},
        {"*PUD", nullptr, &M::userData, false},
        {"*RST", &M::reset, nullptr, false},
        {"*CLS", &M::clearStatus, nullptr, false},
        {"*SRE", &M::setServiceEnable, &M::serviceEnable, false},
        {"*ESE", &M::setEventEnable, &M::eventEnable, false},
        {"*ESR", nullptr, &M::eventStatus, false},
        {"*STB", nullptr, &M::statusByteQuery, false},
        {"*OPC", &M::operationComplete, &M::operationCompleteQuery, false},
        {"*WAI", &M::ignore, nullptr, false},
        {"*TST", nullptr, &M::selfTest, false},
        {"SYSTem:ERRor:[NEXT]", nullptr, &M::nextError, false},
        {"SYSTem:ERRor:COUNt", nullptr, &M::errorCount, false},
        {"SYSTem:VERSion", nullptr, &M::version, false},
        {"SYSTem:INTerface:TYPE", nullptr, &M::interfaces, false},
        {"SYSTem:REMote:CV:[STATus]", &M::setRemoteVoltage, &M::remoteVoltage, false},
        {"SYSTem:REMote:CC:[STATus]", &M::setRemoteCurrent, &M::remoteCurrent, false},
        // The front panel would blink; there is none to blink.
        {"SYSTem:FROntpanel:HIGhlight", &M::ignore, nullptr, false},
        {"[SOURce]:VOLTage:[LEVel]:[IMMediate]:[AMPLitude]", &M::setVoltage, &M::voltage, false},
        {"[SOURce]:CURRent:[LEVel]:[IMMediate]:[AMPLitude]", &M::setCurrent, &M::current, false},
        {"[SOURce]:VOLTage:MAXimum", nullptr, &M::voltageMax, false},
        {"[SOURce]:CURRent:MAXimum", nullptr, &M::currentMax, false},
        {"OUTPut:[STATe]", &M::setOutput, &M::output, false},
        {"MEASure:[SCALar]:VOLTage:[DC]", nullptr, &M::measureVoltage, true},
        {"MEASure:[SCALar]:CURRent:[DC]", nullptr, &M::measureCurrent, true},
        {"MEASure:[SCALar]:POWer:[DC]", nullptr, &M::measurePower, true},
        {"UOUTput", &M::setUserOutputs, &M::userOutputs, false},
        {"UINPut:[CONDition]", nullptr, &M::userInputs, false},
        // Test hooks that no real supply has: trip the protection, set the user
        // inputs, change the load.
        {"SIM:TRIP", &M::simTrip, nullptr, false},
        {"SIM:UINPut", &M::simUserInputs, &M::userInputs, false},
        {"SIM:LOAD", &M::simLoad, &M::load, false},
        // Answers its parameter: tests tell the answers of several askers apart.
        {"SIM:ECHO", nullptr, &M::echo, false},
        {"STATus:PRESet", &M::statusPreset, nullptr, false},
    }};
    for (const Command& c : commands)
        if (headerMatches(c.pattern, cmd.header)) return &c;
    return nullptr;
}

// User inputs and load are copied out of the settings because the SIM commands change them later;
// the ratings are read from settings_ throughout.
SupplyModel::SupplyModel(ModelSettings settings)
    : settings_(std::move(settings)), userInputs_(settings_.userInputs), loadOhms_(settings_.loadOhms) {
    identity_ = settings_.identity.value_or(defaultIdentity(settings_.voltMax, settings_.currMax));
    // The comma counts towards the wanted size: an identity of 60 bytes with identityBytes 100
    // gets a comma and 39 fill characters. The subtraction cannot wrap, since one byte at least
    // was lacking before the comma.
    if (identity_.size() < settings_.identityBytes) {
        // The padding rides in one more field, after the text that identifies.
        identity_ += ',';
        identity_.append(settings_.identityBytes - identity_.size(), 'x');
    }
    refreshStatus();
    status_.clearEvents();  // power-on is not an event
}

// Runs the commands of a line in order and joins the answers of its queries with commas. A line
// without a query returns nothing, which tells the session to send nothing, unlike a query with an
// empty answer.
std::optional<std::string> SupplyModel::handleLine(std::string_view line) {
    std::string answer;
    bool anyQuery = false;
    bool measurement = false;
    for (const ScpiCommand& cmd : splitLine(line)) {
        if (cmd.query) {
            std::string field = runQuery(cmd, measurement);
            if (anyQuery) answer += ',';
            answer += field;
            anyQuery = true;
        } else {
            runSet(cmd);
        }
        // Done after each command, not once a line, so a later query in the line sees the effect
        // of an earlier setting, and an output switched on and off again within one line still
        // latches its event.
        refreshStatus();
    }
    if (!anyQuery) return std::nullopt;
    // One measurement in the line is enough to pad the whole answer. "5.0000" with longAnswer 100
    // gets a comma and 93 fill characters.
    if (measurement && answer.size() < settings_.longAnswer) {
        // Past the fourth field the program ignores the text, so the padding
        // rides in one more field.
        answer += ',';
        answer.append(settings_.longAnswer - answer.size(), 'x');
    }
    return answer;
}

// Yields a field for every query, even a failed one, so the fields of the answer keep matching the
// queries of the line.
std::string SupplyModel::runQuery(const ScpiCommand& cmd, bool& measurement) {
    std::string answer;
    const Command* c = findCommand(cmd);
    std::optional<std::string> result;
    if (c && c->query) {
        // Only ever raised here, so a later query in the line does not undo an earlier
        // measurement.
        measurement = measurement || c->measurement;
        result = (this->*c->query)(cmd);
    } else if (!c && runStatus(cmd, &answer)) {
        result = answer;
    } else {
        pushError(undefinedHeader, "Undefined header");
    }
    // The handler has already run, so a garbled answer still has the side effects of the query: a
    // read event register is empty and a fetched error is gone. The identity stays readable.
    if (settings_.garbage && !(c && c->query == &SupplyModel::identity)) return std::string(garbageAnswer);
    // No result means that the handler or the lookup has already queued an error.
    return result ? *result : std::string(unknownQueryAnswer);
}

void SupplyModel::runSet(const ScpiCommand& cmd) {
    const Command* c = findCommand(cmd);
    if (c && c->set) {
        (this->*c->set)(cmd);
        return;
    }
    // The null pointer tells runStatus() that this is a write. It returns false for a condition or
    // event register, and the write then ends as an undefined header.
    if (!c && runStatus(cmd, nullptr)) return;
    pushError(undefinedHeader, "Undefined header");
}

// STATus:<group>:CONDition?, [:EVENt]?, :ENABle, :PTRansition, :NTRansition for
// every group. Returns false when the header is none of them.
bool SupplyModel::runStatus(const ScpiCommand& cmd, std::string* answer) {
    enum Leaf { Condition, Event, Enable, Positive, Negative };
    static constexpr std::array<std::pair<Leaf, std::string_view>, 5> leaves{{
        {Condition, "CONDition"},
        {Event, "[EVENt]"},
        {Enable, "ENABle"},
        {Positive, "PTRansition"},
        {Negative, "NTRansition"},
    }};
    // Tries the full header of each group and leaf, 9 times 5 patterns, until one matches.
    for (std::size_t g = 0; g < StatusRegisters::groupCount; ++g) {
        const auto group = static_cast<StatusGroup>(g);
        for (const auto& [leaf, name] : leaves) {
            const std::string pattern = "STATus:" + std::string(statusGroupPath(group)) + ":" + std::string(name);
            if (!headerMatches(pattern, cmd.header)) continue;
            StatusRegister& reg = status_[group];
            // Null for Condition and Event, the two leaves that a write may not reach; the query
            // branch handles both before it uses the pointer.
            uint16_t* value = leaf == Enable     ? &reg.enable
                              : leaf == Positive ? &reg.positive
                              : leaf == Negative ? &reg.negative
                                                 : nullptr;
            if (answer) {
                // noParam() has queued the error, so the header still counts as handled; returning
                // false would add a second one.
                if (!noParam(cmd)) {
                    *answer = std::string(unknownQueryAnswer);
                } else if (leaf == Condition) {
                    *answer = std::to_string(reg.condition);
                } else if (leaf == Event) {
                    *answer = std::to_string(reg.event);
                    // The refresh that follows the command does not set the event again, because
                    // the condition itself has not changed.
                    reg.event = 0;
                } else {
                    *answer = std::to_string(*value);
                }
                return true;
            }
            if (!value) return false;  // conditions and events cannot be written
            if (cmd.param.empty()) {
                pushError(missingParameter, "Missing parameter");
            } else if (auto v = parseRegister(cmd.param, 65535)) {
                *value = static_cast<uint16_t>(*v);
            } else {
                pushError(dataOutOfRange, "Data out of range");
            }
            return true;
        }
    }
    return false;
}

// Causes add up: a trip with 1 and another with 4 leave 5 in protection_. The refresh is needed
// here because the trip timer of a session calls this outside handleLine().
void SupplyModel::trip(uint16_t causes) {
    protection_ |= causes;
    outputOn_ = false;
    refreshStatus();
}

// Compares the current limit with what the load would draw at the set voltage. For 10 V across 5
// ohms that is 2 A: a limit of 1 A means constant current, a limit of exactly 2 A still constant
// voltage.
bool SupplyModel::constantCurrent() const { return currSet_ < voltSet_ / loadOhms_; }

// The lowest of current limit, load current and rating holds. With 10 V, 5 ohms and a limit of 1 A
// this gives 1 A; with a limit of 3 A it gives 2 A.
double SupplyModel::measuredCurrent() const {
    if (!outputOn_) return 0.0;
    return std::min({currSet_, voltSet_ / loadOhms_, settings_.currMax});
}

// Derived from the current, so the voltage drops when the current limit is reached: 1 A through 5
// ohms reads 5 V although 10 V is set.
double SupplyModel::measuredVoltage() const {
    if (!outputOn_) return 0.0;
    return std::min(measuredCurrent() * loadOhms_, settings_.voltMax);
}

// Builds the conditions from zero, so a bit whose cause is gone falls by itself. Output on in
// constant current gives Regulating 2 and Shutdown 8. Groups not set here are passed as 0, and
// update() works out the two summaries.
void SupplyModel::refreshStatus() {
    StatusRegisters::Conditions c{};
    auto set = [&](StatusGroup g, unsigned v) { c[static_cast<std::size_t>(g)] = static_cast<uint16_t>(v); };
    set(StatusGroup::Regulating, outputOn_ ? (constantCurrent() ? 2u : 1u) : 0u);
    set(StatusGroup::Shutdown, (protection_ ? 1u : 0u) | (outputOn_ ? 8u : 0u));
    set(StatusGroup::Protection, protection_);
    set(StatusGroup::RemoteControl, (remoteVoltage_ ? 1u : 0u) | (remoteCurrent_ ? 2u : 0u));
    status_.update(c);
}

// Sets the event status bit for the hundreds range of the code before queueing: -113 sets 0x20,
// -222 sets 0x10. The bit is therefore set even when the queue has no room for the error.
void SupplyModel::pushError(int code, std::string_view text) {
    // IEEE 488.2 event status bits: query, device, execution, command error.
    if (code <= -100 && code > -200)
        eventStatus_ |= 0x20;
    else if (code <= -200 && code > -300)
        eventStatus_ |= 0x10;
    else if (code <= -300 && code > -400)
        eventStatus_ |= 0x08;
    else if (code <= -400 && code > -500)
        eventStatus_ |= 0x04;
    // A full queue keeps its oldest 15 entries; the newest gives way to the overflow mark, and the
    // error being reported is not stored.
    if (errors_.size() >= errorQueueSize) {
        errors_.back() = {queueOverflow, "Queue overflow"};
        return;
    }
    errors_.emplace_back(code, std::string(text));
}

// A parameter that is missing, or present and wrong.
void SupplyModel::paramError(const ScpiCommand& cmd, int code, std::string_view text) {
    // Callers come here after a parser gave no value, and only the text tells whether there was
    // anything to parse.
    if (cmd.param.empty())
        pushError(missingParameter, "Missing parameter");
    else
        pushError(code, text);
}

// Not a plain test: on a surplus parameter it queues the error itself, so callers just stop or
// return nothing.
bool SupplyModel::noParam(const ScpiCommand& cmd) {
    if (cmd.param.empty()) return true;
    pushError(parameterNotAllowed, "Parameter not allowed");
    return false;
}

// A set-point: a number with an optional unit, or MIN, MAX, DEF.
std::optional<double> SupplyModel::setpointParam(const ScpiCommand& cmd, std::string_view unit, double max) {
    if (cmd.param.empty()) {
        pushError(missingParameter, "Missing parameter");
        return std::nullopt;
    }
    // The header matcher serves for keywords too, so they follow the same long and short forms as
    // headers.
    if (headerMatches("MAXimum", cmd.param)) return max;
    if (headerMatches("MINimum", cmd.param) || headerMatches("DEFault", cmd.param)) return 0.0;
    auto v = parseQuantity(cmd.param, unit);
    if (!v) {
        pushError(dataTypeError, "Data type error");
        return std::nullopt;
    }
    // Both limits are allowed: with a maximum of 70, 70 passes and 70.1 is refused. Since nothing
    // is returned, the caller keeps its old set-point.
    if (*v < 0 || *v > max) {
        pushError(dataOutOfRange, "Data out of range");
        return std::nullopt;
    }
    return v;
}

// "sour:volt?" gives the set-point, "sour:volt? max" the limit.
std::optional<std::string> SupplyModel::limitQuery(const ScpiCommand& cmd, double value, double max) {
    // The set-point is reported, not the measured value, so the answer is the same with the output
    // off.
    if (cmd.param.empty()) return numberText(value);
    if (headerMatches("MAXimum", cmd.param)) return numberText(max);
    if (headerMatches("MINimum", cmd.param)) return numberText(0.0);
    pushError(illegalParameter, "Illegal parameter value");
    return std::nullopt;
}

// Worked out afresh from queue, registers and masks at each call, so there is no stored copy to
// keep in step, and reading it clears nothing. One queued error gives 4; if serviceEnable_
// contains 4 as well, the result is 68.
uint8_t SupplyModel::statusByte() const {
    unsigned stb = 0;
    if (!errors_.empty()) stb |= 0x04;
    const auto& ques = status_[StatusGroup::Questionable];
    const auto& oper = status_[StatusGroup::Operation];
    if (ques.event & ques.enable) stb |= 0x08;
    if (eventStatus_ & eventEnable_) stb |= 0x20;
    if (oper.event & oper.enable) stb |= 0x80;
    // Bit 0x40 is the summary of the others, so it is masked out of the enable value and cannot be
    // its own cause.
    if (stb & serviceEnable_ & ~0x40u) stb |= 0x40;
    return static_cast<uint8_t>(stb);
}

// Protection, load, masks, remote flags and queued errors are left alone, so a tripped supply is
// still tripped afterwards; clearStatus() lifts that.
void SupplyModel::reset(const ScpiCommand& cmd) {
    if (!noParam(cmd)) return;
    voltSet_ = 0;
    currSet_ = 0;
    outputOn_ = false;
    userOutputs_ = 0;
}

void SupplyModel::clearStatus(const ScpiCommand& cmd) {
    if (!noParam(cmd)) return;
    errors_.clear();
    eventStatus_ = 0;
    protection_ = 0;
    // The order matters. Clearing protection_ makes conditions fall, and a negative filter may
    // latch that as an event. Refreshing first lets clearEvents() wipe it; otherwise the refresh
    // after the command would latch it anew.
    refreshStatus();
    status_.clearEvents();
}

void SupplyModel::setServiceEnable(const ScpiCommand& cmd) {
    if (auto v = parseRegister(cmd.param, 255))
        serviceEnable_ = static_cast<uint8_t>(*v);
    else
        paramError(cmd, dataOutOfRange, "Data out of range");
}

void SupplyModel::setEventEnable(const ScpiCommand& cmd) {
    if (auto v = parseRegister(cmd.param, 255))
        eventEnable_ = static_cast<uint8_t>(*v);
    else
        paramError(cmd, dataOutOfRange, "Data out of range");
}

void SupplyModel::operationComplete(const ScpiCommand& cmd) {
    // Commands finish before the next one starts, so the completion bit can be set at once.
    if (noParam(cmd)) eventStatus_ |= 0x01;
}

void SupplyModel::setRemoteVoltage(const ScpiCommand& cmd) {
    // The flag shows in the RemoteControl group and in its own query; setVoltage() does not look
    // at it.
    if (auto r = parseRemote(cmd.param))
        remoteVoltage_ = *r;
    else
        paramError(cmd, illegalParameter, "Illegal parameter value");
}

void SupplyModel::setRemoteCurrent(const ScpiCommand& cmd) {
    if (auto r = parseRemote(cmd.param))
        remoteCurrent_ = *r;
    else
        paramError(cmd, illegalParameter, "Illegal parameter value");
}

void SupplyModel::setVoltage(const ScpiCommand& cmd) {
    // On a bad parameter setpointParam() has queued the error and the old set-point stays. The
    // output state plays no part.
    if (auto v = setpointParam(cmd, "V", settings_.voltMax)) voltSet_ = *v;
}

void SupplyModel::setCurrent(const ScpiCommand& cmd) {
    if (auto v = setpointParam(cmd, "A", settings_.currMax)) currSet_ = *v;
}

void SupplyModel::setOutput(const ScpiCommand& cmd) {
    // Switching off is accepted even after a trip; only switching on conflicts with it. Text that
    // is not a boolean goes to paramError() and leaves the output as it was.
    auto on = parseBoolean(cmd.param);
    if (on && *on && protection_) {
        // A tripped supply keeps its output off until the status is cleared.
        pushError(settingsConflict, "Settings conflict");
    } else if (on) {
        outputOn_ = *on;
    } else {
        paramError(cmd, illegalParameter, "Illegal parameter value");
    }
}

void SupplyModel::setUserOutputs(const ScpiCommand& cmd) {
    if (auto v = parseRegister(cmd.param, 255))
        userOutputs_ = static_cast<uint8_t>(*v);
    else
        paramError(cmd, dataOutOfRange, "Data out of range");
}

void SupplyModel::simTrip(const ScpiCommand& cmd) {
    // Without a parameter the cause is 1. Zero is refused, as it would switch the output off
    // without recording a cause, and the limit of 32767 keeps causes within the 15 bits that the
    // default positive filter passes.
    if (cmd.param.empty()) {
        trip(1);
    } else if (auto v = parseRegister(cmd.param, 32767); v && *v) {
        trip(static_cast<uint16_t>(*v));
    } else {
        pushError(dataOutOfRange, "Data out of range");
    }
}

void SupplyModel::simUserInputs(const ScpiCommand& cmd) {
    if (auto v = parseRegister(cmd.param, 255))
        userInputs_ = static_cast<unsigned>(*v);
    else
        paramError(cmd, dataOutOfRange, "Data out of range");
}

std::optional<std::string> SupplyModel::echo(const ScpiCommand& cmd) { return cmd.param; }

void SupplyModel::simLoad(const ScpiCommand& cmd) {
    // Must stay above zero, because the load current is a quotient by it. A new load can change
    // the regulating mode: at 10 V and a limit of 1 A, going from 5 to 20 ohms lowers the draw to
    // 0.5 A and turns constant current into constant voltage.
    auto v = parseQuantity(cmd.param, "OHM");
    if (v && *v > 0)
        loadOhms_ = *v;
    else
        paramError(cmd, dataOutOfRange, "Data out of range");
}

void SupplyModel::statusPreset(const ScpiCommand& cmd) {
    if (noParam(cmd)) status_.preset();
}

std::optional<std::string> SupplyModel::identity(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(identity_) : std::nullopt;
}

std::optional<std::string> SupplyModel::userData(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(settings_.userData) : std::nullopt;
}

std::optional<std::string> SupplyModel::operationCompleteQuery(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional<std::string>("1") : std::nullopt;
}

std::optional<std::string> SupplyModel::serviceEnable(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(std::to_string(serviceEnable_)) : std::nullopt;
}

std::optional<std::string> SupplyModel::eventEnable(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(std::to_string(eventEnable_)) : std::nullopt;
}

std::optional<std::string> SupplyModel::eventStatus(const ScpiCommand& cmd) {
    // A refused query leaves the bits in place, and the error it queues adds the command error
    // bit.
    if (!noParam(cmd)) return std::nullopt;
    const unsigned value = eventStatus_;
    eventStatus_ = 0;  // reading clears it
    return std::to_string(value);
}

std::optional<std::string> SupplyModel::statusByteQuery(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(std::to_string(statusByte())) : std::nullopt;
}

std::optional<std::string> SupplyModel::selfTest(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional<std::string>("0") : std::nullopt;
}

std::optional<std::string> SupplyModel::nextError(const ScpiCommand& cmd) {
    if (!noParam(cmd)) return std::nullopt;
    if (errors_.empty()) return std::string("0,\"No error\"");
    // Bound by value on purpose: a reference would dangle after pop_front(). Errors come out
    // oldest first, in the form -113,"Undefined header".
    auto [code, text] = errors_.front();
    errors_.pop_front();
    return std::to_string(code) + ",\"" + text + "\"";
}

std::optional<std::string> SupplyModel::errorCount(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(std::to_string(errors_.size())) : std::nullopt;
}

std::optional<std::string> SupplyModel::version(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional<std::string>("1999.0") : std::nullopt;
}

std::optional<std::string> SupplyModel::interfaces(const ScpiCommand& cmd) {
    // "system:interface:type all?" asks for every interface; only the network is there.
    if (cmd.param.empty() || equalsNoCase(cmd.param, "ALL")) return std::string("ETHERNET");
    pushError(illegalParameter, "Illegal parameter value");
    return std::nullopt;
}

std::optional<std::string> SupplyModel::remoteVoltage(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional<std::string>(remoteVoltage_ ? "REM" : "LOC") : std::nullopt;
}

std::optional<std::string> SupplyModel::remoteCurrent(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional<std::string>(remoteCurrent_ ? "REM" : "LOC") : std::nullopt;
}

std::optional<std::string> SupplyModel::voltage(const ScpiCommand& cmd) {
    return limitQuery(cmd, voltSet_, settings_.voltMax);
}

std::optional<std::string> SupplyModel::current(const ScpiCommand& cmd) {
    return limitQuery(cmd, currSet_, settings_.currMax);
}

std::optional<std::string> SupplyModel::voltageMax(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(numberText(settings_.voltMax)) : std::nullopt;
}

std::optional<std::string> SupplyModel::currentMax(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(numberText(settings_.currMax)) : std::nullopt;
}

std::optional<std::string> SupplyModel::output(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional<std::string>(outputOn_ ? "1" : "0") : std::nullopt;
}

// The noise is a share of the value: at 2 percent, 10 reads between 9.8 and 10.2, while 0 stays
// exactly 0, so a switched-off output shows none. The generator keeps its state in noise_, so
// successive readings differ.
double SupplyModel::withNoise(double value) {
    if (settings_.noisePercent <= 0) return value;
    std::uniform_real_distribution<double> share(-settings_.noisePercent / 100.0, settings_.noisePercent / 100.0);
    return value * (1.0 + share(noise_));
}

std::optional<std::string> SupplyModel::measureVoltage(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(numberText(withNoise(measuredVoltage()))) : std::nullopt;
}

std::optional<std::string> SupplyModel::measureCurrent(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(numberText(withNoise(measuredCurrent()))) : std::nullopt;
}

std::optional<std::string> SupplyModel::measurePower(const ScpiCommand& cmd) {
    // Uses the noise-free values, so with noise on it need not equal the product of the separately
    // measured voltage and current.
    return noParam(cmd) ? std::optional(numberText(measuredVoltage() * measuredCurrent())) : std::nullopt;
}

std::optional<std::string> SupplyModel::userOutputs(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(std::to_string(userOutputs_)) : std::nullopt;
}

// Answers both the UINPut and the SIM:UINPut query, so a test can read back what it has set under
// either header.
std::optional<std::string> SupplyModel::userInputs(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(std::to_string(userInputs_)) : std::nullopt;
}

std::optional<std::string> SupplyModel::load(const ScpiCommand& cmd) {
    return noParam(cmd) ? std::optional(numberText(loadOhms_)) : std::nullopt;
}

}  // namespace psusim
