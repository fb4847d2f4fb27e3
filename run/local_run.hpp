#pragma once
// The program on the local terminal: `crform` with no arguments.
//
// The screen shows on the controlling terminal whenever there is one, also
// when standard output is redirected (printed text then goes to standard
// output); with no terminal at all it lives only in memory. Keys come from
// the terminal, or from standard input when that is redirected. The
// terminal is given back however the run ends.

#include "run/console_run.hpp"

namespace crform::run {

// Runs application on the console built for the local terminal; answers the
// process's exit status.
int runLocal(const ConsoleApplication& application);

}  // namespace crform::run
