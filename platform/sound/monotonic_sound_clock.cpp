/*
 * Converts between steady-clock time and ticks, both counted from start_, in integers only. now()
 * rounds down to the running tick while waitUntil() sleeps to a tick's start rounded up, so a wait
 * that lasts until its deadline finds now() at that tick or later.
 */
#include "platform/sound/monotonic_sound_clock.hpp"

#include <utility>

#include "platform/sound/side_thread.hpp"

namespace crform::platform {
namespace {

// One tick is 2048 / 1,193,180 s = 102,400,000,000 / 59,659 ns. The products
// are split so that no step leaves 64 bits, however long the program runs.
constexpr std::int64_t kNsPerTickNumerator = 102'400'000'000;
constexpr std::int64_t kNsPerTickDenominator = 59'659;
static_assert(kNsPerTickNumerator * toneClockHz ==
              std::int64_t{1'000'000'000} * toneCyclesPerTick * kNsPerTickDenominator);

// Ticks beyond this (about 60 years) are treated as no deadline; up to it
// nanosecondsOfTick stays well inside 64 bits.
constexpr Tick kLatestDeadline = Tick{1} << 40;

struct SideClockThread : ClockThread {
  explicit SideClockThread(std::function<void()> body) : thread(std::move(body)) {}
  void join() override { thread.join(); }
  SideThread thread;
};

}  // namespace

// Full blocks of 59,659 ticks are taken out first, which keeps the remaining product below about
// 6.1e15. Times at or before the start give tick 0.
Tick MonotonicSoundClock::tickAtNanoseconds(std::int64_t ns) {
  if (ns <= 0) return 0;
  const std::int64_t whole = ns / kNsPerTickNumerator;
  const std::int64_t rest = ns % kNsPerTickNumerator;
  return static_cast<Tick>(whole * kNsPerTickDenominator +
                           rest * kNsPerTickDenominator / kNsPerTickNumerator);
}

// Rounding up makes the result map back to t: tick 1 begins at 1,716,421.66 ns, so this gives
// 1,716,422, whereas 1,716,421 would still count as tick 0.
std::int64_t MonotonicSoundClock::nanosecondsOfTick(Tick t) {
  const auto whole = static_cast<std::int64_t>(t / kNsPerTickDenominator);
  const auto rest = static_cast<std::int64_t>(t % kNsPerTickDenominator);
  return whole * kNsPerTickNumerator +
         (rest * kNsPerTickNumerator + kNsPerTickDenominator - 1) / kNsPerTickDenominator;
}

Tick MonotonicSoundClock::now() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  return tickAtNanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

MonotonicSoundClock::TimePoint MonotonicSoundClock::timeOfTick(Tick t) const {
  return start_ + std::chrono::nanoseconds(nanosecondsOfTick(t));
}

// The wait can end before the deadline, by a notify or spuriously, so the caller must check its
// own condition again, with the lock held once more.
void MonotonicSoundClock::waitUntil(std::unique_lock<std::mutex>& lock,
                                    std::condition_variable& wake, Tick deadline) {
  if (deadline > kLatestDeadline) {
    wake.wait(lock);
  } else {
    wake.wait_until(lock, timeOfTick(deadline));
  }
}

std::unique_ptr<ClockThread> MonotonicSoundClock::startThread(std::function<void()> body) {
  auto thread = std::make_unique<SideClockThread>(std::move(body));
  // A failed creation shows only here; dropping the wrapper is then harmless, since joining an
  // unjoinable SideThread returns at once.
  if (!thread->thread.joinable()) return nullptr;
  return thread;
}

}  // namespace crform::platform
