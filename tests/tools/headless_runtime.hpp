#pragma once
// The error report and end sequence with a screen and keyboard that nobody
// sees, for small programs that drive the tune player on its own: a fatal
// error still ends them the program's way, the device group of end steps
// included. The report goes to standard output when it is redirected.

#include <optional>

#include "console/key_source.hpp"
#include "console/keyboard.hpp"
#include "console/runtime_error.hpp"
#include "console/text_screen.hpp"
#include "platform/posix_std_streams.hpp"

namespace crform::tools {

class NoKeys : public KeySource {
 public:
  std::optional<Key> nextKey() override { return std::nullopt; }
  bool keyWaiting() override { return false; }
  void discardTypeAhead() override {}
};

class HeadlessRuntime {
 public:
  HeadlessRuntime()
      : screen(errorsForScreen()),
        errors(screen, keyboard, streams),
        keyboard(keys, streams, errors, [] {}) {}

  NoKeys keys;
  platform::PosixStdStreams streams;
  TextScreen screen;
  RuntimeError errors;
  Keyboard keyboard;

 private:
  RuntimeError& errorsForScreen() { return errors; }
};

}  // namespace crform::tools
