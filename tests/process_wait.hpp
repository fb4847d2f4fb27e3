#pragma once
// What a program of the test's is waiting in, read from /proc/PID/syscall
// (the process's main thread): the poll() or ppoll() it is blocked in, and
// the timeout of that wait. A program that waits for an event and nothing
// else sits in one wait with no timeout (or a long one, up to its next
// limit); one that polls is seen running or in a short wait, never in that.

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace crform::testing {

// The timeout in milliseconds of the poll() or ppoll() the process is
// blocked in, -1 for none; nothing when it is in no such wait (running, in
// another system call, gone).
inline std::optional<std::int64_t> pollTimeoutOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  std::istringstream fields(line);
  long number = -1;
  if (!(fields >> number)) return std::nullopt;  // "running"
  std::vector<std::uint64_t> arguments;
  std::string field;
  while (arguments.size() < 4 && fields >> field)
    arguments.push_back(std::stoull(field, nullptr, 0));
  if (arguments.size() < 3) return std::nullopt;
#ifdef SYS_poll
  if (number == SYS_poll) {
    const auto timeout = static_cast<std::int32_t>(arguments[2] & 0xFFFFFFFFu);
    return timeout < 0 ? -1 : timeout;
  }
#endif
  if (number == SYS_ppoll) {
    if (arguments[2] == 0) return -1;
    // The timespec the call was given, out of the process's memory.
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return std::nullopt;
    timespec wait{};
    const ssize_t n = ::pread(mem, &wait, sizeof wait, static_cast<off_t>(arguments[2]));
    ::close(mem);
    if (n != static_cast<ssize_t>(sizeof wait)) return std::nullopt;
    return std::int64_t{wait.tv_sec} * 1000 + wait.tv_nsec / 1000000;
  }
  return std::nullopt;
}

// The process is blocked in a wait for input that no timer ends within
// atLeastMs: one without a timeout, or with one of at least that.
inline bool waitsLongerThan(pid_t pid, std::int64_t atLeastMs) {
  const std::optional<std::int64_t> timeout = pollTimeoutOf(pid);
  return timeout && (*timeout < 0 || *timeout >= atLeastMs);
}

}  // namespace crform::testing
