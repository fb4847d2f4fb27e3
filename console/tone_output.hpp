#pragma once
// The seam to whatever sounds the tune: a square wave of one frequency at a
// time, or silence, switched at ticks of the sound clock. All calls but
// firstFrameShown() and tuneStarts() come from the sound clock's thread, one
// at a time; the ticks passed never go back.

#include <cstdint>
#include <string_view>

#include "console/music_string.hpp"
#include "console/sound_clock.hpp"

namespace crform {

class ToneOutput {
 public:
  virtual ~ToneOutput() = default;

  // The console's first frame has gone to the display. Called once, from
  // the program thread, possibly while the clock thread is in another call:
  // an output with slow work to do before it can sound (opening a device)
  // may begin it now, when it no longer delays the first screen, but must
  // not make the caller wait for it.
  virtual void firstFrameShown() {}

  // play() takes `tune`: called from the program thread after the
  // before-play callback (the screen drawn before the tune has gone to the
  // display) and before any of the tune's parts is queued, once per play()
  // of a tune the player takes whole, never for one it refuses. `before` is
  // the player's settings as this tune finds them (those an earlier tune
  // left). The clock thread may be in another call meanwhile, still playing
  // an earlier tune. For an output that plays the tune text itself rather
  // than the switches (a door's ANSI music).
  virtual void tuneStarts(std::string_view tune, const TuneSettings& before) {
    (void)tune;
    (void)before;
  }

  // From tick `from` on, sound toneClockHz / divisor Hz; a divisor of 0 is
  // silence. Ends whatever the previous call began.
  virtual void switchAt(Tick from, std::uint32_t divisor) = 0;

  // Silence at once, including what is already on its way to the speaker.
  virtual void cut(Tick at) = 0;

  // The clock has reached tick `now`, and every switch up to it has been
  // told. Returns true while the output wants to hear of the following ticks
  // even when no part plays (to let what it has sent play out).
  virtual bool advance(Tick now) {
    (void)now;
    return false;
  }
};

}  // namespace crform
