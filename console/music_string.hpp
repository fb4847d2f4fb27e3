#pragma once
// The music string reader: the commands of a tune text (the tokens of
// console/play_tokens.hpp), one at a time, turned into tone and silent parts
// counted in ticks of the sound clock. Pure: the tune player owns the
// settings and the queue.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/play_tokens.hpp"
#include "console/sound_clock.hpp"

namespace crform {

enum class Articulation : std::uint8_t { normal, legato, staccato };

// The player's settings: one set for the whole run, changed only by tune
// commands and kept from one tune to the next.
struct TuneSettings {
  int tempo = 120;     // quarter notes per minute, 32-255
  int octave = 4;      // 0-6
  int noteLength = 4;  // 1 whole, 2 half, 4 quarter, ... 64
  Articulation articulation = Articulation::normal;
  bool background = false;
};

// A tone of `frequency` Hz, or silence when it is 0, for `ticks` ticks.
struct TunePart {
  std::uint32_t frequency = 0;
  std::uint16_t ticks = 0;

  bool isTone() const { return frequency != 0; }
  // The tone generator's divisor (its clock over the frequency, the fraction
  // dropped); 0 for silence.
  std::uint32_t divisor() const { return frequency == 0 ? 0 : toneClockHz / frequency; }

  friend bool operator==(const TunePart&, const TunePart&) = default;
};

// The parts of one command: none, or the one or two of a note or pause.
struct CommandParts {
  std::array<TunePart, 2> part{};
  int count = 0;
};

// The frequency of a semitone (1 for C to 12 for B) in an octave (0 to 6):
// the octave-6 table divided by 2 to the power 6 - octave, a half going up.
std::uint32_t noteFrequency(int octave, int semitone);

class MusicString {
 public:
  enum class Step { command, end, refused };

  explicit MusicString(std::string_view text) : tokens_(text) {}

  // Reads the next command: applies it to `settings` and leaves the parts of
  // a note or pause in `parts`. `end` once the text is used up; `refused` for
  // anything the player does not accept (error 5).
  Step next(TuneSettings& settings, CommandParts& parts) {
    return apply(tokens_.next(), settings, parts);
  }

  // What one token does: the same as next() for the command it holds.
  static Step apply(const PlayToken& token, TuneSettings& settings, CommandParts& parts);

 private:
  PlayTokens tokens_;
};

// A whole tune read once: the parts of its commands in order, up to a
// refusal if one comes, with `settings` changed by the commands before it.
struct TuneReading {
  std::vector<TunePart> parts;
  bool refused = false;
};
TuneReading readTune(std::string_view tune, TuneSettings& settings);

}  // namespace crform
