// The program: reads the command line and runs what it asks for.
//
// With no arguments it runs on the local terminal (run/local_run.hpp). The
// command line (run/command_line.hpp) can make it a BBS door instead
// (run/door_run.hpp), print its help or version, or refuse. Either run puts
// the application on a console of its own.

#include <new>

#include <unistd.h>

#include "app/application.hpp"
#include "app/screens.hpp"
#include "platform/files/posix_std_streams.hpp"
#include "run/command_line.hpp"
#include "run/door_run.hpp"
#include "run/local_run.hpp"

namespace {

// The whole form, filled in on the console.
void fillInTheForm(crform::Console& console) {
  crform::Application app;
  crform::runApplication(app, console);
}

}  // namespace

int main(int argc, char** argv) {
  crform::platform::reserveStandardDescriptors();
  using crform::run::CommandLine;
  // Inside the run every failure takes the end path with its report; what
  // runs out of memory before the console stands (the terminal's display,
  // terminfo, the command line itself) ends here, the terminal given back
  // as the objects holding it unwind, with one line that needs no memory.
  try {
    const CommandLine command = crform::run::parseCommandLine(argc, argv);
    switch (command.action) {
      case CommandLine::Action::runLocal: return crform::run::runLocal(fillInTheForm);
      case CommandLine::Action::runDoor: return crform::run::runDoor(command.door, fillInTheForm);
      case CommandLine::Action::printHelp:
      case CommandLine::Action::printVersion:
      case CommandLine::Action::refuse: break;
    }
    return crform::run::answerCommandLine(command);
  } catch (const std::bad_alloc&) {
    static constexpr char kLine[] = "crform: out of memory before the form could start\n";
    (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    return crform::run::kUsageExitStatus;
  }
}
