#include "platform/sound/alsa_opening_tone_output.hpp"

#include "platform/sound/alsa_tone_output.hpp"
#include "platform/sound/silent_tone_output.hpp"

namespace crform::platform {

OpeningToneOutput::OpeningToneOutput(const char* pcmName)
    : OpeningToneOutput(
          [pcmName]() -> std::unique_ptr<ToneOutput> { return AlsaToneOutput::open(pcmName); }) {}

OpeningToneOutput::OpeningToneOutput(Opener open)
    : opening_([this, open = std::move(open)] {
        bool begin = true;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [this] { return start_ != Start::later; });
          begin = start_ != Start::never;
        }
        if (begin) device_ = open();
        opened_ = device_ != nullptr;
        if (!opened_) device_ = std::make_unique<SilentToneOutput>();
      }) {}

OpeningToneOutput::~OpeningToneOutput() {
  finishOpening(Start::never);
}

void OpeningToneOutput::firstFrameShown() {
  {
    std::lock_guard lock(mutex_);
    if (start_ == Start::later) start_ = Start::now;
  }
  wake_.notify_one();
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
