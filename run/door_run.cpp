#include "run/door_run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.hpp"
#include "console/std_streams.hpp"
#include "platform/door/ansi_music.hpp"
#include "platform/door/ansi_music_output.hpp"
#include "platform/door/door_line.hpp"
#include "platform/door/door_screen_check.hpp"
#include "platform/door/door_timer.hpp"
#include "platform/door/drop_file.hpp"
#include "platform/door/quoted.hpp"
#include "platform/files/posix_host_files.hpp"
#include "platform/signals.hpp"
#include "platform/sound/monotonic_sound_clock.hpp"
#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "platform/terminal/tty_key_source.hpp"

namespace crform::platform::door {
namespace {

// The caller's line is the console: the error report goes on the screen,
// and the closing key wait is the caller's. Nothing goes to standard output
// as a stream of its own.
class DoorStdStreams : public StdStreams {
 public:
  bool stdinIsConsole() const override { return true; }
  bool stdoutIsConsole() const override { return true; }
  void writeStdout(std::string_view) override {}
};

// The refusal of bad input before the start: one line on standard error.
int refuse(const std::string& message) {
  const std::string line = "crform: " + message + "\n";
  (void)writeAll(STDERR_FILENO, line, kWriteStallMs);
  return kUsageExitStatus;
}

struct DropFileBytes {
  std::optional<std::string> bytes;
  std::string error;
};

// The drop file's bytes: a regular file of at most kMaxDropFileBytes,
// opened so that a FIFO or a device put in its place can neither hold the
// door up nor become its controlling terminal.
DropFileBytes readDropFile(const std::string& path) {
  const std::string named = "the drop file " + quotedForMessage(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {std::nullopt, "cannot open " + named + ": " + std::strerror(errno)};
  DropFileBytes result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = "cannot read " + named + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    result.error = named + " is not a regular file";
  } else {
    std::string bytes;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.error = "cannot read " + named + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) {
        result.bytes = std::move(bytes);
        break;
      }
      bytes.append(buf, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxDropFileBytes) {
        result.error = named + " is larger than " + std::to_string(kMaxDropFileBytes) + " bytes";
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

// How long a minute of the door's limits lasts. A test that cannot wait
// minutes for the time left or the idle limit sets CRFORM_DOOR_TEST_MINUTE_MS
// (milliseconds, 1 to 60000); nothing else reads it.
std::int64_t minuteMs() {
  const char* value = std::getenv("CRFORM_DOOR_TEST_MINUTE_MS");
  if (value == nullptr) return kMinuteMs;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || ms < 1 || ms > kMinuteMs) return kMinuteMs;
  return ms;
}

// Standard error from now on goes nowhere: a stray message of a library
// must not reach the caller's screen.
void silenceStandardError() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, STDERR_FILENO);
  ::close(null);
}

}  // namespace

int runDoor(const DoorOptions& options, const std::function<void(Console&)>& application) {
  const DropFileBytes file = readDropFile(options.dropFile);
  if (!file.bytes) return refuse(file.error);
  const Parsed<DropFile> parsed = parseDropFile(*file.bytes, options.dropFile);
  if (!parsed.ok()) return refuse(parsed.error());
  const DropFile& drop = parsed.value();

  // --socket wins over the drop file's handle (a BBS that writes comm type 0
  // while it passes the caller's socket, as WWIV does on Linux).
  std::optional<int> socket = options.socket;
  if (!socket && drop.connection == Connection::socket) socket = drop.socketHandle;
  if (options.telnet && !socket)
    return refuse("--telnet needs the caller's socket (--socket N, or a socket in the drop file)");
  OpenedLine opened =
      socket ? DoorLine::onSocket(*socket, options.telnet) : DoorLine::onStandardStreams();
  if (!opened.line) return refuse(opened.error);
  DoorLine& line = *opened.line;

  silenceStandardError();
  const std::int64_t minute = minuteMs();
  const std::int64_t timeLeftMs = static_cast<std::int64_t>(drop.minutesLeft) * minute;
  const std::int64_t idleMs = static_cast<std::int64_t>(options.idleMinutes) * minute;
  const std::int64_t startMs = monotonicMs();
  // A caller who stops reading holds no write past the time left, nor for
  // longer than the idle limit: the limits end the door while its output
  // waits too, as a hang-up.
  line.setWriteLimits(startMs + timeLeftMs, static_cast<int>(idleMs));
  line.start();

  TerminalProfile profile = TerminalProfile::forAnsiBbs();
  TerminalKeyOptions keyOptions = profile.keys;
  keyOptions.eraseByte = line.eraseByte();
  TerminalKeyDecoder decoder(keyOptions);

  const ScreenCheck check =
      checkCallerScreen(line, drop.emulation == Emulation::ascii, decoder, profile.caps,
                        profile.glyphs, startMs + std::min(timeLeftMs, idleMs));
  if (check.verdict != ScreenCheck::Verdict::fits && check.verdict != ScreenCheck::Verdict::goOn) {
    line.restore();
    return 0;
  }

  TerminalDisplay display(line, std::move(profile.caps), std::move(profile.glyphs));
  TtyKeySource lineKeys(line, &display, std::move(decoder));
  DoorTimedKeys keys(
      lineKeys, DoorTimer(startMs, timeLeftMs, idleMs, minute),
      [&display](const std::optional<std::string>& notice) { display.setNotice(notice); },
      [] { return monotonicMs(); });
  DoorStdStreams streams;
  // Drive C: is the directory the door starts in, as for the local mode.
  PosixHostFiles files;
  MonotonicSoundClock clock;
  // No sound device in a door: the caller's client plays the tune, sent as
  // ANSI music after the screen drawn before it, while the tune keeps its
  // time here in silence.
  std::unique_ptr<ToneOutput> tone = std::make_unique<AnsiMusicOutput>(
      options.music, readCtermAttributes(check.deviceAttributes),
      [&display](std::string_view bytes) { display.sendRaw(bytes); });
  std::optional<Console> console;
  {
    const signals::JobControlBlocked onlyHere;
    console.emplace(PlatformSeams{display, keys, streams, files, *tone, clock});
  }
  const int exitCode = console->run([&] { application(*console); });
  console.reset();
  line.restore();
  return exitCode;
}

}  // namespace crform::platform::door
