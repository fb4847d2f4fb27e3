#pragma once
// Standard input and output of the process: whether each is a terminal,
// found out once at start, and writing to a redirected standard output.

#include "console/std_streams.hpp"

namespace crform::platform {

class PosixStdStreams : public StdStreams {
 public:
  PosixStdStreams();
  bool stdinIsConsole() const override { return stdinTty_; }
  bool stdoutIsConsole() const override { return stdoutTty_; }
  // Writes every byte, retrying short writes; a write that fails for good
  // (a closed pipe, a full disk) drops the rest rather than stopping the run.
  void writeStdout(std::string_view bytes) override;

 private:
  bool stdinTty_;
  bool stdoutTty_;
};

}  // namespace crform::platform
