#pragma once
// The keyboard as the console services see it: the key source, with the
// display brought up to date before every wait, and the key poll.

#include <functional>
#include <optional>

#include "console/key.hpp"
#include "console/text.hpp"

namespace crform {

class KeySource;
class StdStreams;

class Keyboard {
 public:
  // present brings the display up to date with the screen model.
  Keyboard(KeySource& source, const StdStreams& streams, std::function<void()> present);

  // Blocks for the next key; nothing when the input has ended. When the
  // program was stopped from outside, ends it normally instead.
  std::optional<Key> nextKey();
  bool keyWaiting();
  void discardTypeAhead();

  // Keys come from a redirected standard input, byte by byte.
  bool fromRedirectedInput() const { return redirected_; }

  // The key poll: empty when no key waits, one character for a character key,
  // 0 and the scan code for a reported extended key. Ctrl-Break and
  // unreported extended keys are dropped; so is code 253 (typed only with
  // Alt and the keypad), reported as no key. From a redirected standard input it
  // waits for the next byte, and its end ends the program normally.
  Text pollKey();

 private:
  KeySource& source_;
  std::function<void()> present_;
  bool redirected_;
  bool lastPollEmpty_ = false;
};

}  // namespace crform
