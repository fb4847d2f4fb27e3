#pragma once
// The tone output the program plays on: ALSA's "default" device when this
// build has sound, libasound.so.2 is installed and the device opens,
// otherwise a silent output. None of these cases is an error, and none shows
// a message.

#include <memory>

#include "console/tone_output.hpp"

namespace crform::platform {

std::unique_ptr<ToneOutput> openToneOutput();

}  // namespace crform::platform
