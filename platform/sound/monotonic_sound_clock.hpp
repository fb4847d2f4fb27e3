#pragma once
// The program's sound clock: ticks counted on the monotonic clock
// (std::chrono::steady_clock, CLOCK_MONOTONIC on Linux) from the moment the
// clock is made. Deadlines are absolute, so waking late never shifts a later
// tick.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "console/sound_clock.hpp"

namespace crform::platform {

class MonotonicSoundClock : public SoundClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  MonotonicSoundClock() : start_(std::chrono::steady_clock::now()) {}

  Tick now() const override;
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 Tick deadline) override;
  void notify(std::condition_variable& wake) override { wake.notify_all(); }
  // A side thread (platform/sound/side_thread.hpp): its own small stack, the
  // signals of job control blocked in it; null when none can be made.
  std::unique_ptr<ClockThread> startThread(std::function<void()> body) override;

  // When tick t begins.
  TimePoint timeOfTick(Tick t) const;

  // The tick running `ns` nanoseconds after the start (whole ticks, the
  // fraction dropped), and the first nanosecond at which tick t has begun.
  static Tick tickAtNanoseconds(std::int64_t ns);
  static std::int64_t nanosecondsOfTick(Tick t);

 private:
  TimePoint start_;
};

}  // namespace crform::platform
