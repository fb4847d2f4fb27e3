#include "platform/sound/alsa_opening_tone_output.hpp"

#include "platform/sound/alsa_tone_output.hpp"

namespace crform::platform {

OpeningToneOutput::OpeningToneOutput(const char* pcmName)
    : OpeningToneOutput(
          [pcmName]() -> std::unique_ptr<ToneOutput> { return AlsaToneOutput::open(pcmName); }) {}

OpeningToneOutput::OpeningToneOutput(Opener open) : open_(std::move(open)) {}

OpeningToneOutput::~OpeningToneOutput() {
  finishOpening(false);
}

void OpeningToneOutput::firstFrameShown() {
  std::lock_guard lock(mutex_);
  if (begun_) return;
  begun_ = true;
  opening_ = SideThread([this] { openDevice(); });
}

bool OpeningToneOutput::opened() {
  device();
  return device_ != nullptr;
}

ToneOutput& OpeningToneOutput::device() {
  finishOpening(true);
  if (device_) return *device_;
  return silent_;
}

void OpeningToneOutput::openDevice() {
  try {
    device_ = open_();
  } catch (...) {  // no memory for the device: none opened, device_ stays null
  }
}

void OpeningToneOutput::finishOpening(bool open) {
  if (settled_) return;
  bool here = false;
  {
    std::lock_guard lock(mutex_);
    here = !begun_;
    begun_ = true;
  }
  // Once begun_ is set, opening_ is no longer written: it is read here
  // outside the lock. Begun without a thread, nothing was opened.
  if (!here) {
    opening_.join();
  } else if (open) {
    openDevice();
  }
  settled_ = true;
}

}  // namespace crform::platform
