/*
 * Adds up what a run needs and tests it by opening descriptors until the need is met or an open
 * fails. All of them are closed before the count returns, so nothing stays reserved and the answer
 * holds only for that moment.
 */
#include "run/descriptor_room.hpp"

#include <algorithm>
#include <array>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace crform::run {

namespace {

inline constexpr int kTerminal = 1;
inline constexpr int kDoorLine = 2;
inline constexpr int kStartDirectory = 1;

}  // namespace

// Without a pipe 4 + 1 + 0 + 1 + 2 = 8, with one 9.
int localRunDescriptors(bool stdoutIsPipe) {
  return kSignalPipeDescriptors + kTerminal + (stdoutIsPipe ? 1 : 0) + kStartDirectory +
         kRecordDescriptors;
}

int doorRunDescriptors(bool withLog) {
  return kSignalPipeDescriptors + kDoorLine + (withLog ? 1 : 0) + kStartDirectory +
         kRecordDescriptors;
}

int freeDescriptors(int upTo) {
  // Keeps the writes to taken inside the array; a need above kMaxCounted could therefore never be
  // met.
  upTo = std::clamp(upTo, 0, kMaxCounted);
  std::array<int, kMaxCounted> taken{};
  int count = 0;
  int source = -1;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && source < 0; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) source = fd;
  }
  if (source < 0 && upTo > 0) {
    // No standard descriptor to copy: a handle on "/" is one of those counted.
    source = ::open("/", O_PATH | O_CLOEXEC);
    if (source < 0) return 0;
    taken[count++] = source;
  }
  while (count < upTo) {
    const int fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) break;
    taken[count++] = fd;
  }
  // A standard descriptor used as source was never put in taken, so it stays open.
  for (int i = 0; i < count; ++i) ::close(taken[i]);
  return count;
}

std::string DescriptorRoom::refusal() const {
  std::string line = "too few file descriptors: " + std::to_string(free) + " free of the " +
                     std::to_string(needed) + " a run needs";
  rlimit limit{};
  // An unreadable or unlimited limit is left out of the line.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    line += " (ulimit -n is " + std::to_string(limit.rlim_cur) + ")";
  }
  return line;
}

DescriptorRoom descriptorRoom(int needed) {
  return {freeDescriptors(needed), needed};
}

}  // namespace crform::run
