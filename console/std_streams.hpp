#pragma once
// The seam to standard input and output: whether each is the console, found
// out once at start, and the byte stream of standard output when it is not.

#include <string_view>

namespace crform {

class StdStreams {
 public:
  virtual ~StdStreams() = default;
  virtual bool stdinIsConsole() const = 0;
  virtual bool stdoutIsConsole() const = 0;
  // Writes bytes to standard output as they are (used when it is redirected).
  virtual void writeStdout(std::string_view bytes) = 0;
};

}  // namespace crform
