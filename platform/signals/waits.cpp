#include "platform/signals/waits.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/signals/handler_bytes.hpp"
#include "platform/signals/signals.hpp"

namespace crform::platform {
namespace {

constexpr short kHangUp = POLLHUP | POLLERR | POLLNVAL;

WriteResult failed(WriteResult result, int error) {
  result.complete = false;
  result.error = error;
  return result;
}

// True when a write to fd would not block, or would fail at once.
bool takesBytes(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

WriteResult writeAll(int fd, std::string_view bytes, int stallMs) {
  return writeAll(fd, bytes, WriteLimits{stallMs, -1});
}

WriteResult writeAll(int fd, std::string_view bytes, WriteLimits limits, WriteCall call) {
  const ErrnoKept kept;
  WriteResult result;
  std::int64_t giveUpAt = -1;  // when the stall under way is given up; -1: none yet
  while (result.written < bytes.size()) {
    // After a stop request a descriptor without room is given up, so that
    // the end sequence never waits on a reader that is not there.
    if (signals::stopRequested() && !takesBytes(fd)) return failed(result, EINTR);
    const char* from = bytes.data() + result.written;
    const std::size_t left = bytes.size() - result.written;
    const ssize_t n = call == WriteCall::send ? ::send(fd, from, left, MSG_NOSIGNAL | MSG_DONTWAIT)
                                              : ::write(fd, from, left);
    if (n > 0) {
      result.written += static_cast<std::size_t>(n);
      giveUpAt = -1;
      continue;
    }
    const int error = n < 0 ? errno : 0;  // 0: the descriptor took nothing
    if (error == EINTR) continue;         // the check above decides
    if ((error != EAGAIN && error != EWOULDBLOCK) || limits.stallMs == 0) {
      return failed(result, error);
    }
    // A descriptor that is full: wait for room or a stop request, not spin.
    // Other signals do not end the wait.
    int timeoutMs = -1;
    if (limits.stallMs > 0 || limits.untilMs >= 0) {
      const std::int64_t now = monotonicMs();
      if (giveUpAt < 0) {
        giveUpAt = limits.stallMs > 0 ? now + limits.stallMs : limits.untilMs;
        if (limits.untilMs >= 0) giveUpAt = std::min(giveUpAt, limits.untilMs);
      }
      if (now >= giveUpAt) return failed(result, EAGAIN);
      timeoutMs = static_cast<int>(std::min<std::int64_t>(giveUpAt - now, INT_MAX));
    }
    const int stop = signals::stopFd();
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, stop < 0 ? 1 : 2, timeoutMs) < 0 && errno != EINTR) {
      return failed(result, errno);
    }
  }
  return result;
}

Readiness waitReadable(int fd, int timeoutMs, Watch watch) {
  const int wake = signals::wakeFd();
  pollfd fds[2] = {{fd, static_cast<short>(watch == Watch::input ? POLLIN : 0), 0},
                   {wake, POLLIN, 0}};
  const int ready = ::poll(fds, wake < 0 ? 1 : 2, timeoutMs);
  Readiness seen;
  if (ready < 0) {
    seen.signalled = errno == EINTR;
  } else if (ready > 0) {
    seen.readable = (fds[0].revents & POLLIN) != 0;
    seen.hungUp = (fds[0].revents & kHangUp) != 0;
    seen.signalled = wake >= 0 && (fds[1].revents & POLLIN) != 0;
  }
  if (seen.signalled) signals::drainWake();
  return seen;
}

std::int64_t monotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace crform::platform
