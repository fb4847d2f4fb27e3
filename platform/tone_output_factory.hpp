#pragma once
// The tone output the program plays on: ALSA's "default" device when this
// build has ALSA and the device opens, otherwise a silent output. Neither
// case is an error, and neither shows a message.

#include <memory>

#include "console/tone_output.hpp"

namespace crform::platform {

std::unique_ptr<ToneOutput> openToneOutput();

}  // namespace crform::platform
