#pragma once
// The door's standard streams: the caller's line is the console, so the
// error report goes on the caller's screen and the closing key wait is the
// caller's. Nothing goes to standard output as a stream of its own.

#include <string_view>

#include "console/std_streams.hpp"

namespace crform::platform::door {

class DoorStdStreams : public StdStreams {
 public:
  bool stdinIsConsole() const override { return true; }
  bool stdoutIsConsole() const override { return true; }
  void writeStdout(std::string_view) override {}
  void flushStdout() override {}
};

}  // namespace crform::platform::door
