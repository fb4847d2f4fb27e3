// The factory of a build without sound (CRFORM_WITH_ALSA=OFF): the tune
// plays silently.
#include "platform/sound/silent_tone_output.hpp"
#include "platform/sound/tone_output_factory.hpp"

namespace crform::platform {

std::unique_ptr<ToneOutput> openToneOutput() {
  return std::make_unique<SilentToneOutput>();
}

bool soundsOnDevice(ToneOutput&) {
  return false;
}

}  // namespace crform::platform
