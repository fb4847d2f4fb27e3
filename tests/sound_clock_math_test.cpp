// The integer arithmetic under the sound clock and the square wave: ticks to
// nanoseconds and back, ticks to samples, far enough out that a product
// leaving 64 bits or a rounding the wrong way shows.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/sound/monotonic_sound_clock.hpp"
#include "platform/sound/square_wave.hpp"

namespace crform::platform {
namespace {

struct TickTime {
  Tick tick;
  std::int64_t firstNanosecond;  // ceil(tick x 2048 / 1,193,180 s)
};

TEST(SoundClockMath, TicksBeginOnTheirFirstNanosecond) {
  const TickTime cases[] = {
      {0, 0},
      {1, 1'716'422},
      {2, 3'432'844},
      {1011, 1'735'302'302},
      {59'659, 102'400'000'000},  // exactly 102.4 s
      {59'660, 102'401'716'422},
      {1'000'000'000, 1'716'421'663'118'725},      // about 20 days
      {100'000'000'000, 171'642'166'311'872'476},  // about 5 years
  };
  for (const TickTime& c : cases) {
    SCOPED_TRACE(c.tick);
    EXPECT_EQ(MonotonicSoundClock::nanosecondsOfTick(c.tick), c.firstNanosecond);
    EXPECT_EQ(MonotonicSoundClock::tickAtNanoseconds(c.firstNanosecond), c.tick);
    if (c.tick > 0) {
      EXPECT_EQ(MonotonicSoundClock::tickAtNanoseconds(c.firstNanosecond - 1), c.tick - 1);
    }
  }
}

TEST(SoundClockMath, TicksBeginOnTheirRoundedSample) {
  struct TickSample {
    Tick tick;
    std::uint64_t sample;  // round(tick x 48000 x 2048 / 1,193,180)
  };
  const TickSample cases[] = {
      {0, 0},
      {1, 82},        // 82.388
      {2, 165},       // 164.776
      {1011, 83295},  // 83294.510
      {59'659, 4'915'200},
      {1'000'000'000, 82'388'239'830},
      {90'000'000'000, 7'414'941'584'673},
  };
  for (const TickSample& c : cases) {
    EXPECT_EQ(SquareWave::sampleOfTick(c.tick), c.sample) << "tick " << c.tick;
  }
}

}  // namespace
}  // namespace crform::platform
