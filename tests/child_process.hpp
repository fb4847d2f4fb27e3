#pragma once
// Runs a piece of a test in a child process, so that the signal handlers it
// installs are its own and not the test runner's.

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crform::testing {

// Runs body in a child that leaves no core file; returns its wait status
// (exit status 0 when body returns).
inline int inChild(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace crform::testing
