#pragma once
// The tone output of a machine without sound: hears every switch, plays
// nothing. The tune player keeps the same clock and waits on it.

#include "console/tone_output.hpp"

namespace crform::platform {

class SilentToneOutput : public ToneOutput {
 public:
  void switchAt(Tick, std::uint32_t) override {}
  void cut(Tick) override {}
};

}  // namespace crform::platform
