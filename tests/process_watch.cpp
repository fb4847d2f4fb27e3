/*
 * Reads the state of a process from /proc and, where a system call's argument is a pointer, from
 * that process's own memory. systemCallOf is the base: the poll and write checks each take one
 * snapshot from it and decide by its number and arguments. Nothing stops the watched thread
 * meanwhile, so it can leave the call before its memory is read, and an answer can be outdated
 * once returned. pollUntil repeats such a look until it holds.
 */
#include "tests/process_watch.hpp"

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace crform::testing {
namespace {

// The main thread's id equals the process id, so thread 0 maps to task/PID.
std::string taskPath(pid_t pid, pid_t thread) {
  return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread == 0 ? pid : thread);
}

bool isPoll(long number) {
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

bool isWrite(long number) {
  return number == SYS_write || number == SYS_writev || number == SYS_sendto ||
         number == SYS_sendmsg;
}

// The poll's descriptors, read from the process's memory.
std::vector<pollfd> pollDescriptors(pid_t pid, const SystemCall& call) {
  const std::size_t count = call.arguments[1];
  // The count comes from another process's register, so it is bounded before it sizes the buffer;
  // beyond 64 entries waitsForRoom sees no descriptors and answers false.
  if (count == 0 || count > 64) return {};
  std::vector<pollfd> fds(count);
  const iovec local{fds.data(), count * sizeof(pollfd)};
  const iovec remote{reinterpret_cast<void*>(call.arguments[0]), count * sizeof(pollfd)};
  // A partial copy counts as a failure, so no half-filled entries are examined.
  if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(local.iov_len)) {
    return {};
  }
  return fds;
}

}  // namespace

std::optional<SystemCall> systemCallOf(pid_t pid, pid_t thread) {
  std::ifstream in(taskPath(pid, thread) + "/syscall");
  std::string first;
  // The digits-only test also turns away "-1", which the kernel shows for a thread blocked outside
  // a system call.
  if (!(in >> first) || first.empty() || first.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;  // "running", or gone
  SystemCall call;
  call.number = std::stol(first);
  for (std::uint64_t& argument : call.arguments) {
    std::string word;
    if (!(in >> word)) break;
    argument = std::stoull(word, nullptr, 16);
  }
  return call;
}

bool waitsInPoll(pid_t pid, pid_t thread) {
  const std::optional<SystemCall> call = systemCallOf(pid, thread);
  return call && isPoll(call->number);
}

std::optional<std::int64_t> pollTimeoutOf(pid_t pid) {
  const std::optional<SystemCall> call = systemCallOf(pid);
  if (!call) return std::nullopt;
#ifdef SYS_poll
  if (call->number == SYS_poll) {
    // The timeout is a 32-bit int in a 64-bit slot, so only the low half counts: 0xFFFFFFFF
    // becomes -1, no timeout.
    const auto timeout = static_cast<std::int32_t>(call->arguments[2] & 0xFFFFFFFFu);
    return timeout < 0 ? -1 : timeout;
  }
#endif
  if (call->number != SYS_ppoll) return std::nullopt;
  if (call->arguments[2] == 0) return -1;
  // The timespec the call was given, out of the process's memory.
  timespec wait{};
  const iovec local{&wait, sizeof wait};
  const iovec remote{reinterpret_cast<void*>(call->arguments[2]), sizeof wait};
  if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof wait)) {
    return std::nullopt;
  }
  // Rounds down: 2 s and 500000000 ns give 2500, and anything under a millisecond gives 0.
  return std::int64_t{wait.tv_sec} * 1000 + wait.tv_nsec / 1000000;
}

bool waitsLongerThan(pid_t pid, std::int64_t atLeastMs) {
  const std::optional<std::int64_t> timeout = pollTimeoutOf(pid);
  return timeout && (*timeout < 0 || *timeout >= atLeastMs);
}

bool waitsForRoom(pid_t pid, pid_t thread) {
  const std::optional<SystemCall> call = systemCallOf(pid, thread);
  if (!call) return false;
  if (isWrite(call->number)) return true;
  if (!isPoll(call->number)) return false;
  for (const pollfd& p : pollDescriptors(pid, *call)) {
    // poll ignores entries with a negative descriptor, so their POLLOUT means no wait.
    if (p.fd >= 0 && (p.events & POLLOUT) != 0) return true;
  }
  return false;
}

bool signalPending(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // Signal n is bit n - 1: SIGTERM (15) is 0x4000. sig must be at least 1.
  const std::uint64_t bit = std::uint64_t{1} << (sig - 1);
  std::string line;
  bool pending = false;
  while (std::getline(in, line)) {
    // SigPnd holds signals sent to the main thread alone, ShdPnd those sent to the whole process;
    // either counts.
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
    }
  }
  return pending;
}

std::map<int, std::string> descriptorsOf(pid_t pid) {
  std::map<int, std::string> found;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    found[std::stoi(entry.path().filename().string())] =
        std::filesystem::read_symlink(entry.path(), ec).string();
  }
  return found;
}

std::string socketName(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  return "socket:[" + std::to_string(st.st_ino) + "]";
}

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the deadline, so done() runs at least once even with a zero timeout, and once
    // more after the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace crform::testing
