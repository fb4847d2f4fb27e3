/*
 * Turns the program's arguments into a CommandLine value and prints the answers that run nothing.
 * The argv overload wraps the arguments as views and hands them to the span overload, which looks
 * each one up in kOptions, fills a DoorOptions and stops at the first help, version or error.
 * Whether --door was given is checked only after the last argument, so the options may come in any
 * order. answerCommandLine then maps a finished result to output and an exit status, with refusals
 * going through refuseStart.
 */
#include "run/command_line.hpp"

#include <climits>
#include <vector>

#include <unistd.h>

#include "platform/door/quoted.hpp"
#include "platform/signals/waits.hpp"

#ifndef CRFORM_VERSION
#error "CRFORM_VERSION is set by CMakeLists.txt"
#endif

namespace crform::run {
namespace {

using platform::door::CallerCharset;
using platform::door::MusicMode;
using platform::door::parseCallerCharset;
using platform::door::parseMusicMode;
using platform::door::quotedForMessage;

// Starts from a fresh CommandLine, so a refusal carries none of the door options read before the
// error.
CommandLine refused(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::refuse;
  line.message = std::move(message);
  return line;
}

// Takes digits only: an empty text, a sign or a space gives nothing. The limit of ten characters
// keeps the sum far inside long long, but the result can still exceed int, so callers check the
// range before they narrow it. Leading zeros count towards the ten: "0005" is 5, while eleven
// digits are refused whatever their value.
std::optional<long long> wholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

enum class Option : std::uint8_t { door, socket, telnet, music, charset, idle, log, help, version };

struct OptionName {
  std::string_view name;
  Option option;
  bool takesValue;
};

// A new row also needs an Option value and a case in parseCommandLine's switch; the array of
// options already seen grows with the table by itself.
constexpr OptionName kOptions[] = {
    {"--door", Option::door, true},        {"--socket", Option::socket, true},
    {"--telnet", Option::telnet, false},   {"--music", Option::music, true},
    {"--charset", Option::charset, true},  {"--idle", Option::idle, true},
    {"--log", Option::log, true},          {"--help", Option::help, false},
    {"--version", Option::version, false},
};

// The name must match in full; abbreviations are not accepted. The pointer refers to the table's
// own row, because the caller subtracts kOptions from it to get an index.
const OptionName* findOption(std::string_view name) {
  for (const OptionName& entry : kOptions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

constexpr char kHelpHint[] = " (crform --help lists the options)";

// The text on a standard stream, whole; false when it did not all go out.
bool print(int fd, const std::string& text) {
  return platform::writeAll(fd, text, platform::kWriteStallMs).complete;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  // Without this return, an empty list would reach the --door check at the end and be refused
  // instead of running locally.
  if (arguments.empty()) return line;

  DoorOptions door;
  bool seen[std::size(kOptions)] = {};
  std::string_view firstDoorOption;  // an option that needs --door
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // The size test also catches a bare "--", which is refused as an unknown option; an empty
    // argument is reported as unexpected.
    if (argument.size() < 3 || argument.substr(0, 2) != "--") {
      if (!argument.empty() && argument.front() == '-') {
        return refused("unknown option " + quotedForMessage(argument) + kHelpHint);
      }
      return refused("unexpected argument " + quotedForMessage(argument) + kHelpHint);
    }
    // Only the first '=' splits: "--log=a=b" gives the name "--log" and the value "a=b". With no
    // '=', find returns npos and substr keeps the whole argument.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const OptionName* entry = findOption(name);
    if (entry == nullptr) {
      return refused("unknown option " + quotedForMessage(name) + kHelpHint);
    }
    std::string_view value;
    if (entry->takesValue) {
      if (equals != std::string_view::npos) {
        // May be empty, as in "--door="; the cases below refuse that.
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size() && arguments[i + 1].substr(0, 2) != "--") {
        value = arguments[++i];
      } else {
        return refused(std::string(name) + " needs a value" + kHelpHint);
      }
    } else if (equals != std::string_view::npos) {
      return refused(std::string(name) + " takes no value" + kHelpHint);
    }
    const auto index = static_cast<std::size_t>(entry - kOptions);
    if (seen[index]) return refused(std::string(name) + " is given twice");
    seen[index] = true;

    switch (entry->option) {
      // Returns at once: "--idle 5 --help" prints the help without needing --door, and arguments
      // after --help are never looked at.
      case Option::help: line.action = CommandLine::Action::printHelp; return line;
      case Option::version: line.action = CommandLine::Action::printVersion; return line;
      case Option::door:
        if (value.empty()) return refused("--door needs the drop file's name");
        door.dropFile = std::string(value);
        break;
      case Option::socket: {
        const std::optional<long long> n = wholeNumber(value);
        // Zero is a valid descriptor. 2147483648 has ten digits and passes wholeNumber, so this
        // test is what keeps the cast in range.
        if (!n || *n > INT_MAX) {
          return refused("--socket " + quotedForMessage(value) + " is not a descriptor number");
        }
        door.socket = static_cast<int>(*n);
        break;
      }
      case Option::telnet: door.telnet = true; break;
      case Option::music: {
        const std::optional<MusicMode> mode = parseMusicMode(value);
        if (!mode) {
          return refused("--music " + quotedForMessage(value) + " is not auto, cterm, ansi or off");
        }
        door.music = *mode;
        break;
      }
      case Option::charset: {
        const std::optional<CallerCharset> charset = parseCallerCharset(value);
        if (!charset) {
          return refused("--charset " + quotedForMessage(value) + " is not auto, cp437 or utf8");
        }
        door.charset = *charset;
        break;
      }
      case Option::idle: {
        const std::optional<long long> n = wholeNumber(value);
        if (!n || *n < 1 || *n > kMaxIdleMinutes) {
          return refused("--idle " + quotedForMessage(value) +
                         " is not a number of minutes from 1 to " +
                         std::to_string(kMaxIdleMinutes));
        }
        door.idleMinutes = static_cast<int>(*n);
        break;
      }
      case Option::log:
        if (value.empty()) return refused("--log needs the log file's name");
        door.logFile = std::string(value);
        break;
    }
    if (entry->option != Option::door && firstDoorOption.empty()) firstDoorOption = name;
  }
  // An empty name here means --door was not given, since its case refuses an empty value. At least
  // one other option was then read, so firstDoorOption is set: "--telnet --idle 5" names --telnet.
  if (door.dropFile.empty()) {
    return refused(std::string(firstDoorOption) + " needs --door DROPFILE" + kHelpHint);
  }
  line.action = CommandLine::Action::runDoor;
  line.door = std::move(door);
  return line;
}

// The views and the vector last only for the call; the result holds its own strings.
CommandLine parseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return parseCommandLine(std::span<const std::string_view>(arguments));
}

// The idle range, its default and exit status 2 are written out in this text, so change them
// together with kMaxIdleMinutes, kDefaultIdleMinutes and kUsageExitStatus.
std::string helpText() {
  return "Usage: crform                  fill in the form on this terminal\n"
         "       crform --door DROPFILE [OPTION]...\n"
         "                              serve it to a BBS caller as a door\n"
         "\n"
         "  --door DROPFILE   the caller's drop file: DOOR32.SYS, DOOR.SYS, DORINFOn.DEF\n"
         "                    or CHAIN.TXT (told by its name, or else by its lines)\n"
         "  --socket N        the caller's socket is descriptor N, whatever the drop\n"
         "                    file says (Synchronet: --socket %H)\n"
         "  --telnet          the socket is the caller's raw telnet connection (WWIV,\n"
         "                    Maximus NG); without it the socket is a plain byte stream\n"
         "  --music MODE      the farewell tune as ANSI music: auto (to clients that\n"
         "                    say they play it; the default), cterm, ansi or off\n"
         "  --charset CHARSET what the caller's screen shows: auto (asked at the start;\n"
         "                    the default), cp437 (code page 437 as it is) or utf8\n"
         "  --idle MINUTES    end the door after MINUTES without a key (1-1440,\n"
         "                    default 5)\n"
         "  --log FILE        append one line per event of the run to FILE (the start,\n"
         "                    the handle, the record, the way out, the end); many\n"
         "                    nodes may share one log\n"
         "  --help            print this help and end\n"
         "  --version         print the version and end\n"
         "\n"
         "Options with a value also take the form --option=VALUE. Bad arguments, and a\n"
         "log that cannot be opened, are reported on standard error with exit status 2.\n"
         "The door's last screen stays until the caller presses a key (at most a\n"
         "minute), so that the caller reads it before the BBS draws its own.\n";
}

std::string versionText() {
  return std::string("crform ") + CRFORM_VERSION + "\n";
}

int answerCommandLine(const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::printHelp: return print(STDOUT_FILENO, helpText()) ? 0 : 1;
    case CommandLine::Action::printVersion: return print(STDOUT_FILENO, versionText()) ? 0 : 1;
    case CommandLine::Action::refuse:
    case CommandLine::Action::runLocal:
    case CommandLine::Action::runDoor: break;
  }
  return refuseStart(line.message);
}

// The status is the same whether or not the line could be written.
int refuseStart(const std::string& message) {
  (void)print(STDERR_FILENO, "crform: " + message + "\n");
  return kUsageExitStatus;
}

}  // namespace crform::run
