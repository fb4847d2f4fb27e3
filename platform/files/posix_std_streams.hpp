#pragma once
// Standard input and output of the process: whether each is a terminal,
// found out once at start, and writing to a redirected standard output.

#include <cstddef>
#include <string>

#include "console/std_streams.hpp"

namespace crform::platform {

// Opens /dev/null on any of descriptors 0-2 that the program was started
// without, before anything else can take those numbers: a closed standard
// input then reads as empty (the input has ended) and a closed standard
// output swallows the text, instead of some later pipe or file answering
// as one of them.
void reserveStandardDescriptors();

// Whether standard output is a pipe or FIFO that is no terminal: the streams
// then open it once more, non-blocking, for a descriptor of their own.
bool standardOutputIsPipe();

class PosixStdStreams : public StdStreams {
 public:
  PosixStdStreams();
  ~PosixStdStreams() override;
  PosixStdStreams(const PosixStdStreams&) = delete;
  PosixStdStreams& operator=(const PosixStdStreams&) = delete;
  bool stdinIsConsole() const override { return stdinTty_; }
  bool stdoutIsConsole() const override { return stdoutTty_; }
  // Holds the bytes back until flushStdout() or until kStdoutBlock of them
  // are held: printed text comes a character at a time, and one write()
  // each would cost a system call per byte.
  void writeStdout(std::string_view bytes) override;
  // Writes what is held, retrying short writes and waiting, without a time
  // limit, on an output that is full; a write that fails for good (a closed
  // pipe, a full disk) drops the rest rather than stopping the run, and so
  // does a stop request while the output takes nothing. The destructor
  // flushes too.
  void flushStdout() override;

  static constexpr std::size_t kStdoutBlock = 4096;

 private:
  bool stdinTty_;
  bool stdoutTty_;
  int ownOut_;  // standard output's pipe, opened non-blocking; -1: none
  std::string held_;
};

}  // namespace crform::platform
