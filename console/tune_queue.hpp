#pragma once
// The part queue of the tune player as plain data: the parts not yet started,
// the two counts the foreground wait watches, the tick on which the part
// playing ends, and what the tone output is to switch to on a given tick.
// It knows no threads and no clock: the tune player calls it under its lock,
// tick by tick, and passes each switch on to the tone output.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "console/music_string.hpp"
#include "console/sound_clock.hpp"

namespace crform {

// What the tone output is to do from a tick on.
struct ToneSwitch {
  enum class Kind : std::uint8_t {
    none,     // go on as before
    tone,     // a tone part begins: sound `frequency`
    silence,  // a silent part begins
    end,      // the queue has run dry: the tone goes off and the sound stops
  };
  Kind kind = Kind::none;
  std::uint32_t frequency = 0;  // of a tone

  static constexpr ToneSwitch tone(std::uint32_t hz) { return {Kind::tone, hz}; }
  static constexpr ToneSwitch silent() { return {Kind::silence, 0}; }
  static constexpr ToneSwitch off() { return {Kind::end, 0}; }

  bool changes() const { return kind != Kind::none; }
  // The tone generator's divisor to switch to; 0 for silence.
  std::uint32_t divisor() const { return TunePart{frequency, 0}.divisor(); }

  friend bool operator==(const ToneSwitch&, const ToneSwitch&) = default;
};

class TuneQueue {
 public:
  static constexpr std::size_t capacity = 38;

  bool full() const { return parts_.size() >= capacity; }
  // Appends a part at the back; the queue must not be full.
  void push(const TunePart& part);

  // Starts the sound if it is idle and parts are queued: the first part
  // begins on tick `first`. Returns whether it started.
  bool start(Tick first);
  // From start() until the queue runs dry or is cleared.
  bool sounding() const { return sounding_; }
  // While sounding: the next tick to hand to tick().
  Tick due() const { return due_; }

  // Handles tick `t`, normally due(): the part playing may end on it, the
  // next one then begins on it. Ticks are meant to come one after another; a
  // part that ends on a tick passed over ends on the next one handled. While
  // idle, and for a tick before due(), nothing changes.
  ToneSwitch tick(Tick t);

  // Drops every queued part and stops the sound.
  void clear();

  // The two counts, as of the last tick handled: tone parts queued and not
  // yet started, and the ticks left of the part playing (0 when none plays).
  int queuedTones() const { return queuedTones_; }
  Tick ticksLeft() const { return ticksLeft_; }

  // The foreground wait: from watchForeground() on, reached once at most one
  // tone part is queued and the part playing has at most one tick left, now
  // or on any tick handled since, so a wait that looks late still ends.
  void watchForeground() { foregroundMet_ = false; }
  bool foregroundReached() const { return foregroundMet_ || countsLow(); }

 private:
  bool countsLow() const { return queuedTones_ <= 1 && ticksLeft_ <= 1; }

  std::deque<TunePart> parts_;  // not yet started
  int queuedTones_ = 0;         // tone parts in parts_
  Tick ticksLeft_ = 0;
  bool sounding_ = false;
  Tick due_ = 0;
  // While sounding: the tick on which the part playing ends and the next one
  // begins (at start, the first part's tick).
  Tick partEnd_ = 0;
  bool foregroundMet_ = false;
};

}  // namespace crform
