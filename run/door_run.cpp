#include "run/door_run.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "console/key_source.hpp"
#include "platform/door/ansi_music.hpp"
#include "platform/door/ansi_music_output.hpp"
#include "platform/door/door_line.hpp"
#include "platform/door/door_screen_check.hpp"
#include "platform/door/door_std_streams.hpp"
#include "platform/door/door_timer.hpp"
#include "platform/door/drop_file_read.hpp"
#include "platform/files/posix_host_files.hpp"
#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"
#include "platform/sound/monotonic_sound_clock.hpp"
#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "platform/terminal/tty_key_source.hpp"
#include "run/descriptor_room.hpp"

namespace crform::run {
namespace {

using namespace crform::platform;
using namespace crform::platform::door;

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

int runDoor(const DoorOptions& options, const ConsoleApplication& application) {
  // Before the signal pipes, the drop file and the caller's line: room for
  // what the run holds at once.
  const DescriptorRoom room = descriptorRoom(doorRunDescriptors());
  if (!room.enough()) return refuseStart(room.refusal());
  signals::install();
  const Parsed<DropFile> parsed = readDropFile(options.dropFile);
  if (!parsed.ok()) return refuseStart(parsed.error());
  const DropFile& drop = parsed.value();

  // --socket wins over the drop file's handle (a BBS that writes comm type 0
  // while it passes the caller's socket, as WWIV does on Linux).
  std::optional<int> socket = options.socket;
  if (!socket && drop.connection == Connection::socket) socket = drop.socketHandle;
  if (options.telnet && !socket) {
    return refuseStart(
        "--telnet needs the caller's socket (--socket N, or a socket in the drop file)");
  }
  OpenedLine opened =
      socket ? DoorLine::onSocket(*socket, options.telnet) : DoorLine::onStandardStreams();
  if (!opened.line) return refuseStart(opened.error);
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
                        profile.glyphs, startMs + std::min(timeLeftMs, idleMs), options.charset);
  if (check.verdict != ScreenCheck::Verdict::fits && check.verdict != ScreenCheck::Verdict::goOn) {
    line.restore();
    return 0;
  }

  // A UTF-8 screen gets the local mode's glyphs, a DOS-style client's 0x7F
  // is its Delete (door_screen_check.hpp).
  if (check.utf8) profile.glyphs = GlyphSet::unicode();
  decoder.setDeleteSendsDel(check.deleteSendsDel);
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
  const auto openTone = [&]() -> std::unique_ptr<ToneOutput> {
    return std::make_unique<AnsiMusicOutput>(
        options.music, readCtermAttributes(check.deviceAttributes),
        [&display](std::string_view bytes) { display.sendRaw(bytes); });
  };
  return runOnConsole({display, keys, streams, files, clock}, openTone, application,
                      [&line] { line.restore(); });
}

}  // namespace crform::run
