// The program: the real platform objects, the console built on them, and the
// application run through it.
//
// With no arguments it runs on the local terminal. The command line
// (run/command_line.hpp) can make it a BBS door instead
// (run/door_run.hpp), print its help or version, or refuse.
//
// Locally, the screen shows on the controlling terminal whenever there is one, also
// when standard output is redirected (printed text then goes to standard
// output); with no terminal at all it lives only in memory. Keys come from
// the terminal, or from standard input when that is redirected.

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include "app/application.hpp"
#include "app/screens.hpp"
#include "console/console.hpp"
#include "console/host_files.hpp"
#include "console/sound_clock.hpp"
#include "console/tone_output.hpp"
#include "run/command_line.hpp"
#include "run/door_run.hpp"
#include "platform/files/posix_host_files.hpp"
#include "platform/files/posix_std_streams.hpp"
#include "platform/signals.hpp"
#include "platform/sound/monotonic_sound_clock.hpp"
#include "platform/sound/tone_output_factory.hpp"
#include "platform/terminal/memory_display.hpp"
#include "platform/terminal/stdin_key_source.hpp"
#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "platform/terminal/tty_key_source.hpp"

namespace {

using namespace crform;
using namespace crform::platform;

// The text on a standard stream, whole; false when it did not all go out.
bool print(int fd, const std::string& text) {
  return writeAll(fd, text, kWriteStallMs).complete;
}

int runLocal();

}  // namespace

int main(int argc, char** argv) {
  reserveStandardDescriptors();
  const door::CommandLine command = door::parseCommandLine(argc, argv);
  switch (command.action) {
    case door::CommandLine::Action::runLocal: return runLocal();
    case door::CommandLine::Action::printHelp:
      return print(STDOUT_FILENO, door::helpText()) ? 0 : 1;
    case door::CommandLine::Action::printVersion:
      return print(STDOUT_FILENO, door::versionText()) ? 0 : 1;
    case door::CommandLine::Action::refuse:
      (void)print(STDERR_FILENO, "crform: " + command.message + "\n");
      return door::kUsageExitStatus;
    case door::CommandLine::Action::runDoor: break;
  }
  signals::install();
  return door::runDoor(command.door, [](Console& console) {
    Application app;
    runApplication(app, console);
  });
}

namespace {

int runLocal() {
  // The character set of the locale decides how glyphs are sent; nothing
  // else of the locale is taken (numbers are read the same everywhere).
  std::setlocale(LC_CTYPE, "");
  signals::install();

  PosixStdStreams streams;

  std::unique_ptr<TerminalSession> session = TerminalSession::openControlling();
  const bool keysFromTerminal = session && streams.stdinIsConsole();
  if (session && !(keysFromTerminal ? session->enterRawMode() : session->enterDisplayMode())) {
    session.reset();
  }

  // The start query goes out here and is not waited for: its answers are
  // taken while the first frame is drawn and the title waits for its key.
  std::optional<LocalTerminal> terminal;
  std::unique_ptr<Display> display;
  std::unique_ptr<KeySource> keys;
  TerminalView* view = nullptr;
  if (session) {
    terminal.emplace(openLocalTerminal(*session, keysFromTerminal));
    auto shown = std::make_unique<TerminalDisplay>(*session, std::move(terminal->profile.caps),
                                                   std::move(terminal->profile.glyphs));
    view = shown.get();
    if (keysFromTerminal) {
      auto tty = std::make_unique<TtyKeySource>(*session, view, std::move(terminal->keys));
      settleWithAnswers(*terminal, *shown, *tty);
      keys = std::move(tty);
    }
    display = std::move(shown);
  } else {
    display = std::make_unique<MemoryDisplay>();
  }
  if (!keys) keys = std::make_unique<StdinKeySource>(STDIN_FILENO, view);

  // Drive C: is the directory the program starts in.
  PosixHostFiles files;
  // The tune sounds through ALSA where it is built and a device opens;
  // otherwise it keeps the same time in silence.
  MonotonicSoundClock clock;
  std::unique_ptr<ToneOutput> tone;
  std::optional<Console> console;
  {
    // A thread made while the sound is set up leaves a stop for job control
    // to this one. (The device's opening thread and the tune player's clock
    // thread are made later, and block those signals themselves.)
    const signals::JobControlBlocked onlyHere;
    tone = openToneOutput();
    console.emplace(PlatformSeams{*display, *keys, streams, files, *tone, clock});
  }
  Application app;
  const int exitCode = console->run([&] { runApplication(app, *console); });
  console.reset();
  if (session) session->restore();
  return exitCode;
}

}  // namespace
