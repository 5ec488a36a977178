#pragma once
// The control endpoint's line grammar and its error lines, as pure functions.
// A client sends text lines. A line whose header begins with "ZARN:" is one of
// the program's own commands; any other goes to the supply. A supply line is a
// query when every one of its ';'-separated commands has a header that ends in
// '?': only those pass unless writes are allowed. Errors are SCPI-style lines,
// a number and a quoted text: -113,"Undefined header".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace psu::control {

// A line longer than this (without its line end) ends the client's connection.
inline constexpr std::size_t maxLineBytes = 64 * 1024;
// Clients served at once; the next is told so and closed.
inline constexpr int maxClients = 8;

enum class ControlError {
    invalidCharacter,  // -101: bytes that are not printable text
    syntax,            // -102
    dataType,          // -104: a number that is none
    missingParameter,  // -109
    undefinedHeader,   // -113: a program command that does not exist
    executionError,    // -200, with what went wrong
    commandProtected,  // -203: a change while writes are not allowed
    outOfRange,        // -222
    illegalValue,      // -224
    notConnected,      // -240: no connection to the supply runs
    linkLost,          // -240: the connection ended while the line was on its way
    fileNotFound,      // -256
    tooManyClients,    // -310
    queueOverflow,     // -350: the client lines' room in the command queue is taken
    inputOverrun,      // -363: a line over maxLineBytes
    timedOut,          // -365: no answer in time
};

// The error line without its line end: -350,"Queue overflow"; a detail goes
// after a ';' inside the quotes (its quotes and control characters replaced).
std::string errorLine(ControlError error, std::string_view detail = {});

struct ProgramCommand {
    enum class Name { state, start, stop, restart, load, voltage, current, output, logRow };
    Name name = Name::state;
    std::string path;    // load
    double value = 0.0;  // voltage, current
    bool on = false;     // output
    // Everything but the state changes the supply or the run: a write.
    bool changes() const { return name != Name::state; }
};

struct ParsedLine {
    enum class Kind {
        empty,    // nothing to do (blank lines are common between commands)
        refused,  // error holds why; nothing is carried out
        program,  // one of the program's commands
        query,    // for the supply: queries only, one answer line comes back
        write,    // for the supply: changes it (it may hold queries too: answered)
    };
    Kind kind = Kind::empty;
    ControlError error = ControlError::syntax;
    ProgramCommand program;
    bool answered = false;  // query, write: the line holds a query
};

// One line as received, without its line end.
ParsedLine parseLine(std::string_view line);

// Printable ASCII and TAB only: what may reach the supply.
bool isPrintableText(std::string_view line);
// The line for the communication log: control bytes and bytes past ASCII as
// \xNN, at most `limit` characters (then "...").
std::string shownLine(std::string_view line, std::size_t limit = 200);

}  // namespace psu::control
