#pragma once
// The seam to standard input and output: whether each is the console, found
// out once at start, and the byte stream of standard output when it is not.
// That stream may be held back in blocks: the console flushes it before
// anything waits (a key, the bell, a tune) and at the end.

#include <string_view>

namespace crform {

class StdStreams {
 public:
  virtual ~StdStreams() = default;
  virtual bool stdinIsConsole() const = 0;
  virtual bool stdoutIsConsole() const = 0;
  // Writes bytes to standard output as they are (used when it is
  // redirected), at the latest by the next flushStdout().
  virtual void writeStdout(std::string_view bytes) = 0;
  // Sends on whatever writeStdout still holds back.
  virtual void flushStdout() = 0;
};

}  // namespace crform
