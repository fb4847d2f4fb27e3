#pragma once
// The tone output the program plays on: ALSA's "default" device when this
// build has sound, libasound.so.2 is installed and the device opens,
// otherwise a silent output. None of these cases is an error, and none shows
// a message. The device is opened in the background: openToneOutput()
// returns at once, and the output's first call waits for the open to end.

#include <memory>

#include "console/tone_output.hpp"

namespace crform::platform {

std::unique_ptr<ToneOutput> openToneOutput();

// Whether an output made by openToneOutput() sounds on a device (waits for
// the open); for the tools that report which output played.
bool soundsOnDevice(ToneOutput& output);

}  // namespace crform::platform
