#pragma once
// The door's tone output: the caller's client plays the tune, so nothing
// sounds here. Each tune the player takes goes to the caller as ANSI music
// (platform/door/ansi_music.hpp) the moment play() begins, on the program's
// thread, after the screen drawn before it; the switches that follow are
// kept in silence exactly as the silent output keeps them, so the tune's
// time still passes on the sound clock: play() returns at the same tick
// (the farewell's texts at tick 1,011) and the program ends when it would
// with a speaker. Opens no device.

#include <functional>
#include <optional>
#include <string_view>

#include "platform/door/ansi_music.hpp"
#include "platform/door/music_mode.hpp"
#include "platform/sound/silent_tone_output.hpp"

namespace crform::platform::door {

class AnsiMusicOutput : public SilentToneOutput {
 public:
  // `client`: CTerm's revision from the caller's device attributes answer,
  // or nullopt (another client, or no answer). `send` writes bytes to the
  // caller, after what the display has sent; it is called only from
  // tuneStarts(), and never with nothing to send.
  AnsiMusicOutput(MusicMode mode, std::optional<CtermRevision> client,
                  std::function<void(std::string_view)> send);

  void tuneStarts(std::string_view tune, const TuneSettings& before) override;

 private:
  std::optional<MusicIntroducer> introducer_;  // none: no music is sent
  std::function<void(std::string_view)> send_;
};

}  // namespace crform::platform::door
