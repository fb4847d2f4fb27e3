#pragma once
// The seam to the keyboard: the terminal's decoded keys, or the bytes of a
// redirected standard input, or a script in tests.

#include <optional>

#include "console/key.hpp"

namespace crform {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks until the next key; nothing when the input has ended for good
  // (end of a redirected standard input, the terminal gone).
  virtual std::optional<Key> nextKey() = 0;
  // True when a key can be read without waiting.
  virtual bool keyWaiting() = 0;
  // Drops every key typed ahead.
  virtual void discardTypeAhead() = 0;
  // True once the program has been asked to stop from outside (a signal) or
  // its terminal has gone away; nextKey() then returns nothing at once.
  virtual bool interrupted() const { return false; }
  // True once a stop request came from outside or the line the keys come
  // from has hung up. Unlike interrupted(), it may be asked from any thread:
  // it looks at none of the key source's own state. The tune player's clock
  // thread asks it while a tune plays, so that an end asked for meanwhile
  // does not wait for the tune.
  virtual bool stopAsked() const { return false; }
  // Waits at most this long for a key to arrive (a negative time: as long
  // as it takes), returning early when one does, and at a stop request, the
  // input's end or a limit of the key source's own. Lets a polling loop
  // sleep instead of spinning.
  virtual void awaitKey(int milliseconds) { (void)milliseconds; }
};

}  // namespace crform
