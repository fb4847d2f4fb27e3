#pragma once
// Runs a piece of a test in a child process, so that the signal handlers it
// installs are its own and not the test runner's; waits for a child with a
// time limit.

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crform::testing {

// Under ThreadSanitizer a signal sent from outside to a forked child that
// has not exec'd may be held back by the sanitizer's runtime and its handler
// never run; tests of job-control handlers in such a child skip there (the
// plain and AddressSanitizer builds run them, and the end-to-end tests stop
// the real program under every build).
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kForkedChildMissesSignals = true;
#else
inline constexpr bool kForkedChildMissesSignals = false;
#endif

// waitpid with these options (WUNTRACED: a stop counts too) for at most 10
// s, so that a child that hangs fails the test instead of holding it up: the
// child's wait status, or nothing when it neither stopped nor ended in time
// (it is killed then).
inline std::optional<int> waitForChild(pid_t child, int options) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(child, &status, options | WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return std::nullopt;
}

// Runs body in a child that leaves no core file (exit status 0 when body
// returns) and, meanwhile, beside(child) in this process (which may look at
// the child through /proc and signal it); the child's wait status, or -1
// when it did not end within 10 s of beside's return (it is killed then).
inline int inChild(
    const std::function<void()>& body, const std::function<void(pid_t)>& beside = [](pid_t) {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    body();
    ::_exit(0);
  }
  beside(pid);
  return waitForChild(pid, 0).value_or(-1);
}

}  // namespace crform::testing
