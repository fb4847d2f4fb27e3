#pragma once
// CONTRACT HEADER (to be completed by the tune player's author).

#include <string_view>

namespace crform {

class ToneOutput;
class SoundClock;
class RuntimeError;

class TunePlayer {
 public:
  // Adds silence() to the device group of end steps.
  TunePlayer(ToneOutput& tone, SoundClock& clock, RuntimeError& errors);
  ~TunePlayer();
  void play(std::string_view tune);
  void silence();
  // Returns once nothing is playing or queued (the bell waits on this).
  void waitUntilFinished();
};

}  // namespace crform
