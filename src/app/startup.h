#pragma once
// The program's start and end: the application title, the help box, the two
// windows, the command-line options, the stored configuration, the message loop,
// and an end that lets the supply be handed back before the process goes.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/unattended.h"
#include "gui/app_context.h"
#include "util/folders.h"
#include "udp_listener/udp_listener.h"

namespace psu {

class FrontPanelWindow;
class CommWindow;

inline constexpr const char* titledApplicationTitle = "Zarn PSU - ";
inline constexpr int exitNormal = 0;
inline constexpr int exitHelp = 2;
// After SIGQUIT: 128 + its number, as a shell reports a quit process.
inline constexpr int exitQuit = 131;

// The windows of one run and what they share. The windows go before the context.
struct Program {
    AppContext ctx;
    std::unique_ptr<FrontPanelWindow> frontPanel;
    std::unique_ptr<CommWindow> comm;
    UnattendedHooks hooks;
    // Present from the start until the first poll when "/r" asks for a run or
    // a hook acts on that poll.

    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

struct StartupSettings {
    QStringList params;  // the command-line parameters after the program name
    Folders folders;     // fixed before any window exists
    uint16_t udpPort = defaultUdpPort;
    // Shows the help text; a message box without owner when empty.
    std::function<void(const QString& caption, const QString& text)> showHelp;
    // Runs once the windows stand and the options are applied, before the loop.
    std::function<void(Program&)> afterStart;
    // Off unless main() reads them from the environment (or a test sets them).
    UnattendedHooks hooks;
};

// Up to the message loop. Null when help was asked for: the help box has been
// shown and no window was created. After the configuration, the start options:
// "/s file" loads the file as "Load sequence..." does with it chosen, "/c"
// connects as the Connect menu item does, and "/r" gives START once the first
// poll has arrived (after "/c", or after the user connects).
std::unique_ptr<Program> startProgram(const StartupSettings& settings);

// The message loop until the front panel has closed, then the end: client
// threads that are still ending get the time of two receives to say farewell to
// the supply, and the windows and the message port go. SIGTERM, SIGINT, SIGHUP
// and SIGQUIT end the program as a log-off does (SIGQUIT with exitQuit); when
// the window thread does not take that close up within 2 s, or the end then
// overruns its bound, the signal's own thread says farewell to the supply and
// ends the process with 128 + the signal. The hooks of the Program act from the
// first pass of the loop. Returns the exit code.
int runProgram(Program& program);

// startProgram and runProgram: what main() does. 0 after a normal end, 2 after help.
int runApplication(const StartupSettings& settings);

}  // namespace psu
