#include "run/local_run.hpp"

#include <clocale>
#include <memory>
#include <optional>
#include <utility>

#include <unistd.h>

#include "console/key_source.hpp"
#include "platform/files/posix_host_files.hpp"
#include "platform/files/posix_std_streams.hpp"
#include "platform/signals/signals.hpp"
#include "platform/sound/monotonic_sound_clock.hpp"
#include "platform/sound/silent_tone_output.hpp"
#include "platform/sound/tone_output_factory.hpp"
#include "platform/terminal/memory_display.hpp"
#include "platform/terminal/stdin_key_source.hpp"
#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "platform/terminal/tty_key_source.hpp"
#include "run/command_line.hpp"
#include "run/descriptor_room.hpp"

namespace crform::run {

using namespace crform::platform;

int runLocal(const ConsoleApplication& application) {
  // Before anything is opened or the terminal touched: room for what the run
  // holds at once, and then for the sound device too.
  const int needed = localRunDescriptors(standardOutputIsPipe());
  const DescriptorRoom room{freeDescriptors(needed + kSoundDescriptors), needed};
  if (!room.enough()) return refuseStart(room.refusal());
  const bool roomForSound = room.free >= needed + kSoundDescriptors;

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
  // The tune sounds through ALSA where it is built, a device opens and the
  // descriptors leave it room; otherwise it keeps the same time in silence.
  MonotonicSoundClock clock;
  const auto openTone = [roomForSound]() -> std::unique_ptr<ToneOutput> {
    if (!roomForSound) return std::make_unique<SilentToneOutput>();
    return openToneOutput();
  };
  return runOnConsole({*display, *keys, streams, files, clock}, openTone, application, [&] {
    if (session) session->restore();
  });
}

}  // namespace crform::run
