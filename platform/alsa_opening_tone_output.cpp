#include "platform/alsa_opening_tone_output.hpp"

#include "platform/alsa_tone_output.hpp"
#include "platform/silent_tone_output.hpp"

namespace crform::platform {

OpeningToneOutput::OpeningToneOutput(const char* pcmName)
    : opening_([this, pcmName] {
        device_ = AlsaToneOutput::open(pcmName);
        opened_ = device_ != nullptr;
        if (!opened_) device_ = std::make_unique<SilentToneOutput>();
      }) {}

OpeningToneOutput::~OpeningToneOutput() {
  if (opening_.joinable()) opening_.join();
}

bool OpeningToneOutput::opened() {
  device();
  return opened_;
}

// The join is what hands device_ and opened_ over to the calling thread.
ToneOutput& OpeningToneOutput::device() {
  if (opening_.joinable()) opening_.join();
  return *device_;
}

}  // namespace crform::platform
