// The factory of a build with sound (CRFORM_WITH_ALSA, the default).
#include "platform/sound/alsa_opening_tone_output.hpp"
#include "platform/sound/tone_output_factory.hpp"

namespace crform::platform {

std::unique_ptr<ToneOutput> openToneOutput() {
  return std::make_unique<OpeningToneOutput>("default");
}

bool soundsOnDevice(ToneOutput& output) {
  auto* opening = dynamic_cast<OpeningToneOutput*>(&output);
  return opening != nullptr && opening->opened();
}

}  // namespace crform::platform
