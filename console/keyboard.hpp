#pragma once
// The keyboard as the console services see it: the key source, with the
// display brought up to date before every wait, and the key poll.

#include <cstdint>
#include <functional>
#include <optional>

#include "console/key.hpp"
#include "console/text.hpp"

namespace crform {

class KeySource;
class StdStreams;
class TextScreen;

class Keyboard {
 public:
  // present brings the display up to date with the screen model, screen.
  Keyboard(KeySource& source, const StdStreams& streams, const TextScreen& screen,
           std::function<void()> present);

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
  // A loop that polls again and again does not spin: from the second empty
  // poll in a row on, the poll first waits for a key, for as long as it takes
  // when the screen is as it was at the empty poll before (the loop has
  // nothing else to do; a stop request or a limit of the key source still
  // ends the wait), or else a moment.
  Text pollKey();

 private:
  KeySource& source_;
  const TextScreen& screen_;
  std::function<void()> present_;
  bool redirected_;
  bool lastPollEmpty_ = false;
  std::uint64_t emptyPollGeneration_ = 0;
};

}  // namespace crform
