#pragma once
// INTERIM: tone output and clock for whole-console tests; the tune player's
// author replaces this (class names kept).

#include "console/sound_clock.hpp"
#include "console/tone_output.hpp"

namespace crform::testing {

class RecordingTone : public ToneOutput {};
class ManualClock : public SoundClock {};

}  // namespace crform::testing
