#include "console/music_string.hpp"

#include <algorithm>

namespace crform {
namespace {

// Octave 6, C to B, in hertz.
constexpr std::uint32_t kOctave6[12] = {4186, 4435, 4699, 4978, 5274, 5588,
                                        5920, 6272, 6645, 7040, 7459, 7902};
// The semitone of each natural note, A to G.
constexpr int kNaturalSemitone[7] = {10, 12, 1, 3, 5, 6, 8};

constexpr int kMaxUnits = 65535;
constexpr int kMaxTicks = 65535;

// Units to ticks: one unit is 1.5 ticks, the fraction dropped, held at 65,535.
std::uint16_t ticksOf(int units) {
  return static_cast<std::uint16_t>(std::min(units + units / 2, kMaxTicks));
}

// A note's length in units at the current tempo, with its dots; -1 when the
// dots take it above 65,535.
int unitsOf(int length, int dotCount, const TuneSettings& settings) {
  int units = 96000 / (settings.tempo * length);
  int added = units;
  for (int i = 0; i < dotCount && added > 0; ++i) {
    added /= 2;
    units += added;
    if (units > kMaxUnits) return -1;
  }
  return units;
}

}  // namespace

std::uint32_t noteFrequency(int octave, int semitone) {
  const std::uint32_t top = kOctave6[semitone - 1];
  const int shift = 6 - octave;
  if (shift == 0) return top;
  return (top + (1u << (shift - 1))) >> shift;
}

namespace {

// A note: its sounding part and, unless it comes out as 0 units, its silent
// part, split by the articulation.
MusicString::Step sound(std::uint32_t frequency, int length, int dotCount,
                        const TuneSettings& settings, CommandParts& parts) {
  const int units = unitsOf(length, dotCount, settings);
  if (units < 0) return MusicString::Step::refused;
  int on = units;
  int off = 0;
  switch (settings.articulation) {
    case Articulation::normal:
      on = 7 * units / 8;
      off = units / 8;
      break;
    case Articulation::staccato:
      on = 3 * units / 4;
      off = units / 4;
      break;
    case Articulation::legato: break;
  }
  parts.part[parts.count++] = {frequency, ticksOf(std::max(on, 1))};
  if (off > 0) parts.part[parts.count++] = {0, ticksOf(off)};
  return MusicString::Step::command;
}

// A pause: one silent part of the whole length, whatever the articulation.
MusicString::Step pause(int length, int dotCount, const TuneSettings& settings,
                        CommandParts& parts) {
  const int units = unitsOf(length, dotCount, settings);
  if (units < 0) return MusicString::Step::refused;
  parts.part[parts.count++] = {0, ticksOf(units)};
  return MusicString::Step::command;
}

MusicString::Step note(const PlayToken& token, const TuneSettings& settings, CommandParts& parts) {
  const int letter = token.command - 'A';
  int semitone = kNaturalSemitone[letter];
  if (token.accidental == '#' || token.accidental == '+') {
    if (token.command == 'E' || token.command == 'B') return MusicString::Step::refused;
    ++semitone;
  } else if (token.accidental == '-') {
    if (token.command == 'C' || token.command == 'F') return MusicString::Step::refused;
    --semitone;
  }
  int length = settings.noteLength;
  if (token.number != PlayToken::none) {
    length = token.number;
    if (length < 1 || length > 64) return MusicString::Step::refused;
  }
  return sound(noteFrequency(settings.octave, semitone), length, token.dots, settings, parts);
}

}  // namespace

MusicString::Step MusicString::apply(const PlayToken& token, TuneSettings& settings,
                                     CommandParts& parts) {
  parts.count = 0;
  if (token.kind == PlayToken::Kind::end) return Step::end;
  if (token.isNote()) return note(token, settings, parts);
  const int n = token.number;
  switch (token.command) {
    case 'N':
      if (n < 0 || n > 84) return Step::refused;
      if (n == 0) return pause(settings.noteLength, token.dots, settings, parts);
      return sound(noteFrequency((n - 1) / 12, (n - 1) % 12 + 1), settings.noteLength, token.dots,
                   settings, parts);
    case 'P':
      if (n < 0 || n > 64) return Step::refused;
      if (n == 0) return Step::command;  // a pause of length 0 does nothing, dotted or not
      return pause(n, token.dots, settings, parts);
    case 'L':
      if (n < 1 || n > 64) return Step::refused;
      settings.noteLength = n;
      return Step::command;
    case 'T':
      if (n < 32 || n > 255) return Step::refused;
      settings.tempo = n;
      return Step::command;
    case 'O':
      if (n < 0 || n > 6) return Step::refused;
      settings.octave = n;
      return Step::command;
    case '>':
      if (settings.octave < 6) ++settings.octave;
      return Step::command;
    case '<':
      if (settings.octave > 0) --settings.octave;
      return Step::command;
    case 'M':
      switch (token.mode) {
        case 'N': settings.articulation = Articulation::normal; return Step::command;
        case 'L': settings.articulation = Articulation::legato; return Step::command;
        case 'S': settings.articulation = Articulation::staccato; return Step::command;
        case 'F': settings.background = false; return Step::command;
        case 'B': settings.background = true; return Step::command;
        default: return Step::refused;
      }
    default:
      // Every other character, the sub-tune "X" and the variable form "="
      // among them: both name variables of a running program, and this one
      // has none to offer.
      return Step::refused;
  }
}

TuneReading readTune(std::string_view tune, TuneSettings& settings) {
  TuneReading reading;
  MusicString reader(tune);
  CommandParts parts;
  for (;;) {
    switch (reader.next(settings, parts)) {
      case MusicString::Step::command:
        reading.parts.insert(reading.parts.end(), parts.part.begin(),
                             parts.part.begin() + parts.count);
        break;
      case MusicString::Step::end: return reading;
      case MusicString::Step::refused: reading.refused = true; return reading;
    }
  }
}

}  // namespace crform
