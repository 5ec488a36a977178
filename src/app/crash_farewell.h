#pragma once
// The last gasp: when the program dies without its orderly end, the supply still
// gets its farewell (output off, local control, user outputs off) on every open
// connection, written by psu::sendLastGasp with async-signal-safe calls only.
//   - SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL (std::terminate and an uncaught
//     std::bad_alloc reach abort): the farewell, then the signal takes its course
//     with the action that was there before (the default, so core dumps still
//     work, or a sanitizer's report).
//   - The process exit (atexit): on X11 the display going away ends the program
//     with exit(1) from inside the event loop, past the end sequence.
// A termination signal that the window thread does not serve in time ends the
// program through the same farewell (termination_signals.h).
// Not covered: SIGKILL and a power loss, which leave nothing to run.

namespace psu {

// Once, from main(), after the QApplication exists (so this exit handler runs
// before Qt's own). Also ignores SIGPIPE: a log reader that went away must not
// kill the program before its farewell.
void installCrashFarewell();

}  // namespace psu
