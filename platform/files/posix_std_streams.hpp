#pragma once
// Standard input and output of the process: whether each is a terminal,
// found out once at start, and writing to a redirected standard output.

#include "console/std_streams.hpp"

namespace crform::platform {

// Opens /dev/null on any of descriptors 0-2 that the program was started
// without, before anything else can take those numbers: a closed standard
// input then reads as empty (the input has ended) and a closed standard
// output swallows the text, instead of some later pipe or file answering
// as one of them.
void reserveStandardDescriptors();

class PosixStdStreams : public StdStreams {
 public:
  PosixStdStreams();
  ~PosixStdStreams() override;
  PosixStdStreams(const PosixStdStreams&) = delete;
  PosixStdStreams& operator=(const PosixStdStreams&) = delete;
  bool stdinIsConsole() const override { return stdinTty_; }
  bool stdoutIsConsole() const override { return stdoutTty_; }
  // Writes every byte, retrying short writes and waiting, without a time
  // limit, on an output that is full; a write that fails for good (a closed
  // pipe, a full disk) drops the rest rather than stopping the run, and so
  // does a stop request while the output takes nothing.
  void writeStdout(std::string_view bytes) override;

 private:
  bool stdinTty_;
  bool stdoutTty_;
  int ownOut_;  // standard output's pipe, opened non-blocking; -1: none
};

}  // namespace crform::platform
