#pragma once
// The program on the local terminal: `crform` with no arguments.
//
// Before anything is opened, a run that would not have the descriptors it
// holds at once (descriptor_room.hpp) is refused with one line on standard
// error and exit status kUsageExitStatus, the terminal untouched.
//
// The screen shows on the controlling terminal whenever there is one; with
// standard output redirected, printed text goes there instead of onto the
// screen, so the terminal shows only what acts on the screen itself (the
// clearing, the typed answers). With no terminal at all the screen lives
// only in memory. Keys come from the terminal, or from standard input when
// that is redirected. The terminal is given back however the run ends.

#include "run/console_run.hpp"

namespace crform::run {

// Runs application on the console built for the local terminal; answers the
// process's exit status.
int runLocal(const ConsoleApplication& application);

}  // namespace crform::run
