#include "run/door_run.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "console/console.hpp"
#include "console/cp437.hpp"
#include "console/key_source.hpp"
#include "platform/door/ansi_music.hpp"
#include "platform/door/ansi_music_output.hpp"
#include "platform/door/door_last_screen.hpp"
#include "platform/door/door_line.hpp"
#include "platform/door/door_log.hpp"
#include "platform/door/door_screen_check.hpp"
#include "platform/door/door_std_streams.hpp"
#include "platform/door/door_timer.hpp"
#include "platform/door/drop_file_read.hpp"
#include "platform/door/quoted.hpp"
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

// A handle as the log shows it: its code page 437 glyphs in UTF-8 (no
// byte of it a control), quoted, cut after 40 characters.
std::string quotedHandle(std::string_view handle) {
  constexpr std::size_t kShown = 40;
  std::string shown = cp437::toUtf8(std::string(handle.substr(0, kShown)));
  return "\"" + shown + (handle.size() > kShown ? "...\"" : "\"");
}

std::string startEvent(const DropFile& drop, std::optional<int> socket, bool telnet) {
  std::string event = "start: user " + quotedForMessage(drop.realName);
  if (drop.alias != drop.realName) event += " alias " + quotedForMessage(drop.alias);
  event += ", " + std::to_string(drop.minutesLeft) + " minutes left, on ";
  if (socket) {
    event += (telnet ? "the telnet connection on socket " : "socket ") + std::to_string(*socket);
  } else {
    event += "standard input and output";
  }
  return event;
}

// What ended a run that no limit ended: a stop request (the BBS's SIGHUP or
// SIGTERM) or the caller gone.
std::string lossEvent() {
  return signals::stopRequested() ? "stop request (a signal)" : "hang-up";
}

// A length of time for the log: seconds to a tenth.
std::string secondsText(std::int64_t ms) {
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

std::string errorEvent(ErrorNumber number) {
  return "error report: " + std::to_string(static_cast<int>(number)) + " " +
         std::string(messageText(number));
}

// What the door saw of a run on the console: how it ended, the record's
// channel (the handle it was opened by, whether its close wrote it).
struct RunSeen {
  EndReason reason;
  std::optional<std::string> handle;  // opened for it, not yet written
  bool wrote = false;
};

}  // namespace

int runDoor(const DoorOptions& options, const ConsoleApplication& application) {
  // Before the signal pipes, the drop file and the caller's line: room for
  // what the run holds at once.
  const DescriptorRoom room = descriptorRoom(doorRunDescriptors(!options.logFile.empty()));
  if (!room.enough()) return refuseStart(room.refusal());
  signals::install();
  std::unique_ptr<DoorLog> log = std::make_unique<DoorLog>();
  if (!options.logFile.empty()) {
    OpenedLog opened = DoorLog::open(options.logFile);
    if (!opened.log) return refuseStart(opened.error);
    log = std::move(opened.log);
  }
  const auto refuse = [&log](const std::string& message) {
    log->write("refused: " + message);
    return refuseStart(message);
  };
  const Parsed<DropFile> parsed = readDropFile(options.dropFile);
  if (!parsed.ok()) return refuse(parsed.error());
  const DropFile& drop = parsed.value();
  log->setNode(drop.node);

  // --socket wins over the drop file's handle (a BBS that writes comm type 0
  // while it passes the caller's socket, as WWIV does on Linux).
  std::optional<int> socket = options.socket;
  if (!socket && drop.connection == Connection::socket) socket = drop.socketHandle;
  if (options.telnet && !socket) {
    return refuse("--telnet needs the caller's socket (--socket N, or a socket in the drop file)");
  }
  OpenedLine opened =
      socket ? DoorLine::onSocket(*socket, options.telnet) : DoorLine::onStandardStreams();
  if (!opened.line) return refuse(opened.error);
  DoorLine& line = *opened.line;

  silenceStandardError();
  const std::int64_t minute = minuteMs();
  const std::int64_t timeLeftMs = static_cast<std::int64_t>(drop.minutesLeft) * minute;
  const std::int64_t idleMs = static_cast<std::int64_t>(options.idleMinutes) * minute;
  const std::int64_t startMs = monotonicMs();
  const std::int64_t timeEndMs = startMs + timeLeftMs;
  log->write(startEvent(drop, socket, options.telnet));
  const auto ended = [&](int status) {
    log->write("end after " + secondsText(monotonicMs() - startMs));
    return status;
  };
  // The last screen stays until the caller presses a key (door_last_screen.hpp).
  const auto hold = [&](KeySource& keys, const std::function<void()>& shown) {
    const std::int64_t from = monotonicMs();
    const HoldEnd end =
        holdForKey(keys, holdEndMs(from, timeEndMs, minute), shown, [] { return monotonicMs(); });
    log->write("last screen held " + secondsText(monotonicMs() - from) + ", until " +
               std::string(holdEndText(end)));
    return end;
  };

  // A caller who stops reading holds no write past the time left, nor for
  // longer than the idle limit: the limits end the door while its output
  // waits too, as a hang-up.
  line.setWriteLimits(timeEndMs, static_cast<int>(idleMs));
  line.start();

  TerminalProfile profile = TerminalProfile::forAnsiBbs();
  TerminalKeyOptions keyOptions = profile.keys;
  keyOptions.eraseByte = line.eraseByte();
  TerminalKeyDecoder decoder(keyOptions);

  const bool ascii = drop.emulation == Emulation::ascii;
  const ScreenCheck check =
      checkCallerScreen(line, ascii, decoder, profile.caps, profile.glyphs,
                        startMs + std::min(timeLeftMs, idleMs), options.charset);
  switch (check.verdict) {
    case ScreenCheck::Verdict::fits:
    case ScreenCheck::Verdict::goOn: break;
    case ScreenCheck::Verdict::notAnsi: {
      log->write(ascii ? "refused terminal: the drop file says ASCII"
                       : "refused terminal: no answer to the screen question");
      // A plain line under the message: no cursor addressing here.
      TtyKeySource keys(line, nullptr, std::move(decoder));
      if (hold(keys, [&line] { line.write(kHoldLine); }) != HoldEnd::lineGone) line.write("\r\n");
      line.restore();
      return ended(0);
    }
    case ScreenCheck::Verdict::leave:
      log->write("left at the screen size message");
      line.restore();
      return ended(0);
    case ScreenCheck::Verdict::ended:
      log->write(monotonicMs() >= timeEndMs                  ? "time up"
                 : !signals::stopRequested() && !line.gone() ? "idle end"
                                                             : lossEvent());
      line.restore();
      return ended(0);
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
  // What the log tells of the run inside: the record's channel as it opens
  // and closes, and the end reason, taken by an end step of the device
  // group (after every report, before the closing key wait).
  RunSeen seen;
  const ConsoleApplication watched = [&](Console& console) {
    console.channels.setWatch({
        .opening =
            [&](int, std::string_view name) {
              seen.handle = std::string(name);
              log->write("handle " + quotedHandle(name));
            },
        .closed =
            [&](int, const Text& fullName, std::uint64_t bytes) {
              // Closed with nothing in it: the run ended before the record.
              if (bytes == 0) return;
              seen.handle.reset();
              seen.wrote = true;
              log->write("record written: " + quotedHandle(fullName) + ", " +
                         std::to_string(bytes) + " bytes");
            },
    });
    console.endPath.addEndStep(EndGroup::devices,
                               [&] { seen.reason = console.endPath.endReason(); });
    application(console);
  };
  const auto giveBack = [&] {
    // Why it ended; the last screen is held where nothing has waited for a
    // key since it showed (an error report or a break has had its closing
    // key wait) and the caller is still there.
    std::string why;
    bool holds = false;
    bool farewell = false;
    std::vector<std::string> above;
    switch (seen.reason.kind) {
      case EndReason::Kind::error: why = errorEvent(seen.reason.errorNumber); break;
      case EndReason::Kind::userBreak: why = "break"; break;
      case EndReason::Kind::none:
        if (keys.ended()) {
          why = *keys.ended() == DoorLimit::timeLeft ? "time up" : "idle end";
          above.push_back(endText(*keys.ended()));
          holds = true;
        } else if (signals::stopRequested() || line.gone() || lineKeys.interrupted()) {
          why = lossEvent();
        } else {
          why = "farewell";
          holds = farewell = true;
        }
        break;
    }
    if (seen.handle) {
      log->write("record not written: " + quotedHandle(*seen.handle) + ": " + why);
    } else if (!seen.wrote && farewell) {
      log->write("record not written: no application filled in");
    }
    log->write(why);
    if (holds) {
      above.emplace_back(kHoldLine);
      hold(lineKeys, [&] { display.setNoticeLines(above); });
    }
    line.restore();
  };
  return ended(runOnConsole({display, keys, streams, files, clock}, openTone, watched, giveBack));
}

}  // namespace crform::run
