// The program started with standard descriptors closed, as a launcher or a
// script may do: a closed standard input is an input that has ended, so the
// run ends normally at the title instead of waiting forever.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <sys/wait.h>

#include "tests/program_run.hpp"

namespace crform {
namespace {

using testing::ProgramRun;
using testing::Stream;

struct Outcome {
  bool started = false;
  bool ended = false;
  int status = -1;
  std::string output;
};

// Runs the program in a session of its own (no terminal) with standard input
// closed; standard output goes to a pipe unless it is closed too.
Outcome runWithClosed(bool closeStdout) {
  ProgramRun run({.command = {CRFORM_BINARY},
                  .in = Stream::closed,
                  .out = closeStdout ? Stream::closed : Stream::pipe,
                  .err = Stream::nothing});
  Outcome o;
  o.started = run.started();
  if (!o.started) return o;
  const std::optional<int> status = run.end(std::chrono::seconds(10));
  o.ended = status.has_value();
  o.status = status.value_or(-1);
  o.output = run.output();
  return o;
}

TEST(ClosedStreams, AClosedStandardInputEndsTheRunAtTheTitle) {
  const Outcome o = runWithClosed(false);
  ASSERT_TRUE(o.started);
  ASSERT_TRUE(o.ended) << "still running after 10 s";
  ASSERT_TRUE(WIFEXITED(o.status));
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  EXPECT_EQ(o.output.rfind("QUiCKSAND\r\n", 0), 0u) << o.output;
}

TEST(ClosedStreams, BothClosedStillEnds) {
  const Outcome o = runWithClosed(true);
  ASSERT_TRUE(o.started);
  ASSERT_TRUE(o.ended) << "still running after 10 s";
  ASSERT_TRUE(WIFEXITED(o.status));
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
}

}  // namespace
}  // namespace crform
