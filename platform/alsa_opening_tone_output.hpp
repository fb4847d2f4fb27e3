#pragma once
// The tone output of a build with sound while its device is being opened:
// libasound is loaded and ALSA's default device opened on a thread of its
// own, started when the output is made, so that reading libasound's
// configuration, probing the cards or reaching a sound server never holds up
// the first screen. The first call from the clock thread waits for that open
// to end (at the farewell it has long ended, unless every key was typed
// ahead) and from then on everything goes to the device, or to a silent
// output when none opened.

#include <memory>
#include <thread>

#include "console/tone_output.hpp"

namespace crform::platform {

class OpeningToneOutput : public ToneOutput {
 public:
  explicit OpeningToneOutput(const char* pcmName);
  OpeningToneOutput(const OpeningToneOutput&) = delete;
  OpeningToneOutput& operator=(const OpeningToneOutput&) = delete;
  ~OpeningToneOutput() override;

  void switchAt(Tick from, std::uint32_t divisor) override { device().switchAt(from, divisor); }
  void cut(Tick at) override { device().cut(at); }
  bool advance(Tick now) override { return device().advance(now); }

  // Whether a device opened; waits for the open to end. Called, like the
  // rest, by one thread at a time (the clock thread, or any once the tune
  // player is gone).
  bool opened();

 private:
  ToneOutput& device();

  std::unique_ptr<ToneOutput> device_;  // written by opening_ until it is joined
  bool opened_ = false;
  std::thread opening_;  // last: it starts once the members it writes exist
};

}  // namespace crform::platform
