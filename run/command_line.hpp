#pragma once
// The program's command line. With no arguments at all it runs on the local
// terminal, as it always has; the arguments below make it a BBS door. Its
// reading is pure: the arguments go in, what to do comes out, and
// parseCommandLine prints nothing; what the program prints for the answers
// that run nothing (help, version, a refusal) is answerCommandLine's.
//
//   --door DROPFILE     run as a door for the caller DROPFILE describes
//   --socket N          the caller's socket is descriptor N (whatever the
//                       drop file says; Synchronet's %H)
//   --telnet            the socket is the caller's raw telnet connection
//   --music MODE        auto (default), cterm, ansi or off
//   --charset CHARSET   auto (default), cp437 or utf8
//   --idle MINUTES      end after this many minutes without a key (default
//                       5, from 1 to 1440)
//   --log FILE          append the run's events to FILE (door_log.hpp)
//   --help, --version   print the help or the version and end
//
// Each option with a value also takes the form --option=value. Every door
// option needs --door; an option given twice, an unknown option, a missing
// or bad value and an argument that is no option are errors. The arguments
// are read from the left: the first of --help, --version or an error
// decides.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/door/caller_charset.hpp"
#include "platform/door/music_mode.hpp"

namespace crform::run {

inline constexpr int kDefaultIdleMinutes = 5;
inline constexpr int kMaxIdleMinutes = 24 * 60;

struct DoorOptions {
  std::string dropFile;
  std::optional<int> socket;  // --socket: not negative
  bool telnet = false;
  platform::door::MusicMode music = platform::door::MusicMode::autoDetect;
  platform::door::CallerCharset charset = platform::door::CallerCharset::autoDetect;
  int idleMinutes = kDefaultIdleMinutes;
  std::string logFile;  // --log; empty: no log

  friend bool operator==(const DoorOptions&, const DoorOptions&) = default;
};

struct CommandLine {
  enum class Action : std::uint8_t {
    runLocal,      // no arguments: the local terminal
    runDoor,       // door holds the options
    printHelp,     // helpText() on standard output, exit status 0
    printVersion,  // versionText() on standard output, exit status 0
    refuse,        // message on standard error, exit status 2
  };
  Action action = Action::runLocal;
  DoorOptions door;
  std::string message;  // for refuse: one line, without the program's name

  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// Reads the arguments after the program's name (argv[1] onwards).
CommandLine parseCommandLine(std::span<const std::string_view> arguments);
CommandLine parseCommandLine(int argc, const char* const* argv);

// The help: what a sysop needs, one line per option, ending in a newline.
std::string helpText();

// "crform <version>" and a newline.
std::string versionText();

// The exit status for refused arguments.
inline constexpr int kUsageExitStatus = 2;

// For printHelp and printVersion: the text on standard output, exit status
// 0, or 1 when it did not all go out. For refuse: refuseStart(message).
int answerCommandLine(const CommandLine& line);

// A start refused (bad arguments, or what the BBS gave the door): one line
// "crform: <message>" on standard error; answers kUsageExitStatus.
int refuseStart(const std::string& message);

}  // namespace crform::run
