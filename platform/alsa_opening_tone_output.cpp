#include "platform/alsa_opening_tone_output.hpp"

#include "platform/alsa_tone_output.hpp"
#include "platform/silent_tone_output.hpp"

namespace crform::platform {

OpeningToneOutput::OpeningToneOutput(const char* pcmName)
    : opening_([this, pcmName] {
        bool open = true;
        {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, openDelay, [this] { return start_ != Start::later; });
          open = start_ != Start::never;
        }
        if (open) device_ = AlsaToneOutput::open(pcmName);
        opened_ = device_ != nullptr;
        if (!opened_) device_ = std::make_unique<SilentToneOutput>();
      }) {}

OpeningToneOutput::~OpeningToneOutput() {
  finishOpening(Start::never);
}

bool OpeningToneOutput::opened() {
  device();
  return opened_;
}

ToneOutput& OpeningToneOutput::device() {
  finishOpening(Start::now);
  return *device_;
}

// Ends the wait of the opening thread (an open that has begun goes on) and
// joins it, which hands device_ and opened_ over to the calling thread.
void OpeningToneOutput::finishOpening(Start start) {
  if (!opening_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    if (start_ == Start::later) start_ = start;
  }
  wake_.notify_one();
  opening_.join();
}

}  // namespace crform::platform
