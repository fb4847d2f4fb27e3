#pragma once
// Keys from a redirected standard input: each byte is the character key of
// that code, in order. Byte 0 is dropped (no key has code 0, and an edited
// line never holds it). At the end of the input nextKey() returns nothing;
// that is not an interruption. A stop signal is (see signals.hpp).
//
// The bytes of a file are the input itself, not keys typed ahead, so
// discardTypeAhead() keeps them.

#include <string>

#include "console/key_source.hpp"

namespace crform::platform {

class TerminalView;

class StdinKeySource : public KeySource {
 public:
  // Reads fd (standard input in the program). view, if any, is redrawn when
  // the terminal is resized, or the program goes on after a stop for job
  // control, while the source waits.
  explicit StdinKeySource(int fd, TerminalView* view = nullptr);

  std::optional<Key> nextKey() override;
  // True when a byte is buffered or can be read now, and at the end of the
  // input (so that a caller reads on and learns of the end).
  bool keyWaiting() override;
  void discardTypeAhead() override {}
  bool interrupted() const override;
  // A stop request (the end of the input is no stop): any thread may ask.
  bool stopAsked() const override;
  void awaitKey(int milliseconds) override;

 private:
  // Waits at most timeoutMs (-1: no limit) and reads what is there.
  void fill(int timeoutMs);

  int fd_;
  TerminalView* view_;
  std::string buffer_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

}  // namespace crform::platform
