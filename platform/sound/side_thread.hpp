#pragma once
// A thread of the program beside its own: the sound clock's, and the one
// that opens the sound device. std::thread gives every thread a stack the
// size of the process's stack limit (8 MiB by default), all of it address
// space, which a small limit on the address space (ulimit -v) cannot
// spare; a side thread reserves the stack it is given. It is made with the
// job-control signals blocked (signals::JobControlBlocked), so that a stop
// and the continue after it stay with the program thread, and it runs with
// an alternate signal stack of its own (signals::CrashStack), so that a
// crash on it still gives the terminal back. When no thread
// can be made (no memory for its stack, the limit on threads) it is simply
// not joinable: nothing is thrown, and the caller goes on without it.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace crform::platform {

class SideThread {
 public:
  // What the program's side threads run, with room to spare: libasound's
  // open with its configuration and plugins (on either thread: a tune
  // before the first frame opens the device on the clock thread), the
  // square wave's samples, the waits on the clock.
  static constexpr std::size_t defaultStack = 256 * 1024;

  SideThread() = default;
  // Runs `body` on a new thread with `stackBytes` of stack (at least the
  // system's minimum). `body` must not throw.
  explicit SideThread(std::function<void()> body, std::size_t stackBytes = defaultStack);
  SideThread(SideThread&& other) noexcept;
  SideThread& operator=(SideThread&& other) noexcept;
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;
  // Joins the thread if it has not been joined.
  ~SideThread();

  // A thread was made and is not joined yet.
  bool joinable() const { return joinable_; }
  // Waits for the body to return.
  void join();

 private:
  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace crform::platform
