#include "platform/terminal/stdin_key_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"
#include "platform/terminal/terminal_view.hpp"

namespace crform::platform {

StdinKeySource::StdinKeySource(int fd, TerminalView* view) : fd_(fd), view_(view) {}

bool StdinKeySource::interrupted() const {
  return signals::stopRequested();
}

bool StdinKeySource::stopAsked() const {
  pollfd stop = {signals::stopFd(), POLLIN, 0};
  return ::poll(&stop, 1, 0) > 0 && (stop.revents & POLLIN) != 0;
}

std::optional<Key> StdinKeySource::nextKey() {
  for (;;) {
    if (interrupted()) return std::nullopt;
    if (next_ < buffer_.size()) return Key::character(static_cast<std::uint8_t>(buffer_[next_++]));
    if (ended_) return std::nullopt;
    fill(-1);
  }
}

bool StdinKeySource::keyWaiting() {
  if (next_ >= buffer_.size() && !ended_) fill(0);
  return next_ < buffer_.size() || ended_;
}

void StdinKeySource::awaitKey(int milliseconds) {
  const bool forever = milliseconds < 0;
  const std::int64_t end = monotonicMs() + std::max(0, milliseconds);
  while (next_ >= buffer_.size() && !ended_ && !interrupted()) {
    const std::int64_t left = end - monotonicMs();
    if (!forever && left <= 0) return;
    fill(forever ? -1 : static_cast<int>(left));
  }
}

void StdinKeySource::fill(int timeoutMs) {
  const Readiness seen = waitReadable(fd_, timeoutMs);
  // A stop request's flag is looked at by the caller.
  if (seen.signalled && view_ != nullptr) view_->redrawAfterSignals();
  // A hang-up or a failure is read too: it reads as the end.
  if (!seen.readable && !seen.hungUp) return;
  char buf[4096];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    ended_ = true;  // the end of the input, or a read that fails for good
    return;
  }
  if (next_ == buffer_.size()) {
    buffer_.clear();
    next_ = 0;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (buf[i] != '\0') buffer_ += buf[i];
  }
}

}  // namespace crform::platform
