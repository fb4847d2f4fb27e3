// The factory of a build with sound (CRFORM_WITH_ALSA, the default).
#include "platform/alsa_tone_output.hpp"
#include "platform/silent_tone_output.hpp"
#include "platform/tone_output_factory.hpp"

namespace crform::platform {

std::unique_ptr<ToneOutput> openToneOutput() {
  if (std::unique_ptr<ToneOutput> alsa = AlsaToneOutput::open("default")) return alsa;
  return std::make_unique<SilentToneOutput>();
}

}  // namespace crform::platform
