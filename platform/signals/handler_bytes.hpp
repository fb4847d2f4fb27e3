#pragma once
// What a signal handler sends and the program keeps up to date meanwhile,
// and errno kept across a handler: the two pieces every handler of the
// program that writes needs (the terminal session's emergency restore and
// stop hooks, the door's crash restore on a caller's socket, the signal
// pipes).

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace crform::platform {

// Keeps errno as it was across a handler or a call that promises so.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_;
};

// A byte sequence in plain static storage that a signal handler reads (the
// restore bytes, the start bytes), kept up to date by the program while a
// handler may come at any moment. keep() sets the length to 0, copies, then
// sets the new length, with a signal fence each side of the copy so that
// the compiler moves no byte of it across either store: a handler that
// comes meanwhile sends nothing, never part of the old bytes and part of
// the new. At most kCapacity bytes are kept; more are cut.
class HandlerBytes {
 public:
  static constexpr std::size_t kCapacity = 255;

  void keep(std::string_view from) noexcept {
    const std::size_t n = std::min(from.size(), kCapacity);
    length_ = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::copy_n(from.data(), n, bytes_);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    length_ = static_cast<sig_atomic_t>(n);
  }

  // What a handler sends: the bytes last kept whole.
  std::string_view view() const noexcept {
    const auto n = static_cast<std::size_t>(length_);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return {bytes_, n};
  }

 private:
  char bytes_[kCapacity] = {};
  volatile sig_atomic_t length_ = 0;
};

}  // namespace crform::platform
