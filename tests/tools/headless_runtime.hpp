#pragma once
// The tune player with the end path on a screen and keyboard that nobody
// sees, for small programs that drive the player on its own: a fatal error
// still ends them the program's way, the tone silenced by the device group
// of end steps. The report goes to standard output when it is redirected.

#include <functional>
#include <optional>

#include "console/end_path.hpp"
#include "console/key_source.hpp"
#include "console/keyboard.hpp"
#include "console/text_screen.hpp"
#include "console/tune_player.hpp"
#include "platform/files/posix_std_streams.hpp"

namespace crform::tools {

class NoKeys : public KeySource {
 public:
  std::optional<Key> nextKey() override { return std::nullopt; }
  bool keyWaiting() override { return false; }
  void discardTypeAhead() override {}
};

class HeadlessRuntime {
 public:
  HeadlessRuntime(ToneOutput& tone, SoundClock& clock)
      : keyboard(keys, streams, screen, [] {}),
        endPath(screen, keyboard, streams, [] {}),
        tune(tone, clock) {
    if (!streams.stdoutIsConsole()) screen.redirectPrintedText(&streams);
    endPath.addEndStep(EndGroup::devices, [this] { tune.silence(); });
  }

  // Runs body as the whole program; returns the exit code.
  int run(const std::function<void()>& body) { return runProgram(endPath, body); }

  NoKeys keys;
  platform::PosixStdStreams streams;
  TextScreen screen;
  Keyboard keyboard;
  EndPath endPath;
  TunePlayer tune;
};

}  // namespace crform::tools
