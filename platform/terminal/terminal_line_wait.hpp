#pragma once
// One wait for a line's bytes, fed to the key decoder: what the key sources,
// the start query's wait and the door's screen check each do while they
// wait for keys or answers.

#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_line.hpp"

namespace crform::platform {

// What the wait saw.
struct LineWait {
  bool ended = false;      // the line hung up, failed or was closed
  bool signalled = false;  // a handled signal came (its flags left to read)
};

// Waits at most timeoutMs (-1: no limit) for the line's bytes or a signal,
// feeds what arrived to the decoder stamped with the monotonic time, and
// lets the decoder resolve a prefix whose time has run out.
LineWait feedFromLine(TerminalLine& line, TerminalKeyDecoder& decoder, int timeoutMs);

}  // namespace crform::platform
