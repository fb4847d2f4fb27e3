/*
 * Does one wait, read, feed and tick for callers that loop over a line's input.
 */
#include "platform/terminal/terminal_line_wait.hpp"

#include <string>

#include "platform/signals/waits.hpp"

namespace crform::platform {

LineWait feedFromLine(TerminalLine& line, TerminalKeyDecoder& decoder, int timeoutMs) {
  const Readiness seen = waitReadable(line.inputFd(), timeoutMs);
  LineWait result{.signalled = seen.signalled};
  // Readable comes before hung up, so bytes that arrived ahead of a hang-up are still read.
  if (seen.readable) {
    std::string bytes;
    const TerminalLine::Read read = line.read(bytes);
    if (read == TerminalLine::Read::bytes) {
      decoder.feed(bytes, monotonicMs());
    } else if (read == TerminalLine::Read::ended) {
      result.ended = true;  // hung up (EIO) or closed
    }
  } else if (seen.hungUp) {
    result.ended = true;
  }
  // Also runs when no byte came, so a waiting prefix can time out.
  decoder.tick(monotonicMs());
  return result;
}

}  // namespace crform::platform
