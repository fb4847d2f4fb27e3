#pragma once
// The samples of a tone timeline: which sample a tick begins on, and the
// value of a square wave at a sample. Integers throughout, so the samples are
// the same on every run and every machine.

#include <cstdint>

#include "console/sound_clock.hpp"

namespace crform::platform {

struct SquareWave {
  static constexpr std::uint32_t sampleRate = 48000;
  static constexpr std::int16_t amplitude = 6000;

  // round(t x 48000 x 2048 / 1,193,180), a half going up; exact up to
  // 9 x 10^10 ticks (about five years).
  static constexpr std::uint64_t sampleOfTick(Tick t) {
    constexpr std::uint64_t perTick = std::uint64_t{sampleRate} * toneCyclesPerTick;
    return (2 * t * perTick + toneClockHz) / (2 * std::uint64_t{toneClockHz});
  }

  // Sample s of a part that began on sample `start` sounding toneClockHz /
  // divisor Hz (0: silence): high for the first half period, then low, and
  // so on, edges rounded down to whole samples.
  static constexpr std::int16_t valueAt(std::uint64_t s, std::uint64_t start,
                                        std::uint32_t divisor) {
    if (divisor == 0) return 0;
    const std::uint64_t halves =
        (s - start) * 2 * toneClockHz / (std::uint64_t{divisor} * sampleRate);
    return halves % 2 == 0 ? amplitude : static_cast<std::int16_t>(-amplitude);
  }
};

}  // namespace crform::platform
