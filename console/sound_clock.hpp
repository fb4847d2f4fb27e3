#pragma once
// The sound clock: ticks of 2048 cycles of the 1,193,180 Hz tone clock (about
// 1.7164 ms each), counted from the clock's start. The tune player's clock
// thread sleeps on it to absolute tick deadlines, and the program's thread
// waits on it for the sound to reach a state.
//
// Waits and wakes both go through the clock, with the waiters' own mutex and
// condition variable: the monotonic clock of the program simply waits on the
// condition variable until the deadline, while a manual clock in tests must
// know which threads are asleep and which were woken so that it can move time
// on deterministically, one deadline at a time.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace crform {

using Tick = std::uint64_t;

// A deadline that never comes: the wait ends only when it is notified.
inline constexpr Tick noDeadline = ~Tick{0};

// The tone generator's input clock; tone divisors count its cycles.
inline constexpr std::uint32_t toneClockHz = 1'193'180;
// One tick of the sound clock lasts this many cycles of the tone clock.
inline constexpr std::uint32_t toneCyclesPerTick = 2048;

// A thread a clock has started; join() waits for its body to return.
class ClockThread {
 public:
  virtual ~ClockThread() = default;
  virtual void join() = 0;
};

class SoundClock {
 public:
  virtual ~SoundClock() = default;

  // The tick that has begun most recently.
  virtual Tick now() const = 0;

  // Called with `lock` held: releases it, waits until tick `deadline` has
  // begun or notify(wake) is called, and holds it again. It may also return
  // early; callers check their condition again.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         Tick deadline) = 0;

  // Wakes the threads waiting on `wake`. Called with the mutex that they wait
  // with held.
  virtual void notify(std::condition_variable& wake) = 0;

  // Starts the thread that sleeps on this clock, running `body`; null when
  // no thread can be made (no memory for it, the limit on threads): the
  // tune player then keeps the tune's time without it, in silence. The
  // program's clock starts it on a small stack, so that a small address
  // space has room for it, and so that it takes none of the signals that
  // only the program's thread handles (a stop for job control gives the
  // terminal back there).
  virtual std::unique_ptr<ClockThread> startThread(std::function<void()> body);
};

// A std::thread as a clock thread: what a clock starts unless it says
// otherwise.
class StdClockThread : public ClockThread {
 public:
  explicit StdClockThread(std::function<void()> body) : thread_(std::move(body)) {}
  void join() override { thread_.join(); }

 private:
  std::thread thread_;
};

inline std::unique_ptr<ClockThread> SoundClock::startThread(std::function<void()> body) {
  try {
    return std::make_unique<StdClockThread>(std::move(body));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

}  // namespace crform
