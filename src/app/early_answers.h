#pragma once
// What the program answers before it starts the window system: the GNU options
// "--help" and "--version" beside the "/" options, and a start without a display,
// which would otherwise end in Qt's abort.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace psu {

inline constexpr int exitNoDisplay = 1;

struct EarlyAnswer {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};

// "zarnpsu 0.1": the program name and the project's version.
QString versionText();
// The text of "--help": a usage line, the option list of the help box and the GNU options.
QString gnuHelpText();

// args: every parameter after the program name, as the process got them (Qt's
// own "-platform" and "-display" included). Returns what to print and the exit
// code when the program must end before any window:
//  - "--help" or "--version" anywhere (the first of them counts): its text on
//    standard output, exit code 0; no display is needed;
//  - otherwise, when the window system that Qt would choose has no display to
//    talk to: a message on standard error, exit code 1; when help was asked
//    for ("?" in the first parameter) the help text also goes to standard
//    output and the exit code is the help's 2.
// Platforms that need no display server (offscreen, eglfs...) always count as
// usable; so does a DISPLAY that is set (whether it opens shows only later, see
// DisplayFailureGuard).
std::optional<EarlyAnswer> answerBeforeWindowSystem(const QStringList& args, const QProcessEnvironment& env);

// Prints the answer's texts.
int deliver(const EarlyAnswer& answer);

// While it lives (around the construction of the QApplication), a fatal error
// of Qt, which there means that no window system could be started (a DISPLAY
// that names no reachable X server, for one), ends the process with the answer
// for a start without a display instead of an abort. One at a time.
class DisplayFailureGuard {
public:
    explicit DisplayFailureGuard(const QStringList& args);
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard&) = delete;
    DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;
};

}  // namespace psu
