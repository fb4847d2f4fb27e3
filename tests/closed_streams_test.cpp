// The program started with standard descriptors closed, as a launcher or a
// script may do: a closed standard input is an input that has ended, so the
// run ends normally at the title instead of waiting forever.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crform {
namespace {

struct Outcome {
  bool ended = false;
  int status = -1;
  std::string output;
};

// Runs the program in a session of its own (no terminal) with the given
// descriptors closed; standard output goes to a pipe unless it is closed.
Outcome runWithClosed(bool closeStdin, bool closeStdout) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::setsid();
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, STDERR_FILENO);
    if (closeStdout) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(out[1], STDOUT_FILENO);
    }
    if (closeStdin) ::close(STDIN_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::close(devNull);
    ::execl(CRFORM_BINARY, CRFORM_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      o.ended = true;
      o.status = status;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!o.ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  char buf[4096];
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0)
    o.output.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  return o;
}

TEST(ClosedStreams, AClosedStandardInputEndsTheRunAtTheTitle) {
  const Outcome o = runWithClosed(true, false);
  ASSERT_TRUE(o.ended) << "still running after 10 s";
  ASSERT_TRUE(WIFEXITED(o.status));
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  EXPECT_EQ(o.output.rfind("QUiCKSAND\r\n", 0), 0u) << o.output;
}

TEST(ClosedStreams, BothClosedStillEnds) {
  const Outcome o = runWithClosed(true, true);
  ASSERT_TRUE(o.ended) << "still running after 10 s";
  ASSERT_TRUE(WIFEXITED(o.status));
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
}

}  // namespace
}  // namespace crform
