#pragma once
// The tone output of a build with sound while its device is being opened.
// Loading libasound, reading its configuration, probing the cards and
// reaching a sound server take milliseconds, and the loader's and the memory
// map's locks they take would hold up the program's own start beside them.
// So the device is opened on a thread of its own that begins the open only
// once the first screen is out (the console calls firstFrameShown() when its
// first frame has gone to the display), or at once when the tune asks for it
// first: the first call from the clock thread starts the open if it has not
// begun, waits for it to end, and from then on everything goes to the
// device, or to a silent output when none opened. An output destroyed before
// either opens nothing.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "console/tone_output.hpp"

namespace crform::platform {

class OpeningToneOutput : public ToneOutput {
 public:
  // What opens the device: the device, or nothing when there is none.
  using Opener = std::function<std::unique_ptr<ToneOutput>()>;

  // ALSA's PCM of that name.
  explicit OpeningToneOutput(const char* pcmName);
  explicit OpeningToneOutput(Opener open);
  OpeningToneOutput(const OpeningToneOutput&) = delete;
  OpeningToneOutput& operator=(const OpeningToneOutput&) = delete;
  ~OpeningToneOutput() override;

  // From the program thread: the open begins on the opening thread; this
  // call does not wait for it.
  void firstFrameShown() override;

  void switchAt(Tick from, std::uint32_t divisor) override { device().switchAt(from, divisor); }
  void cut(Tick at) override { device().cut(at); }
  bool advance(Tick now) override { return device().advance(now); }

  // Whether a device opened; opens it now if that has not begun, and waits
  // for the open to end. Called, like the rest, by one thread at a time (the
  // clock thread, or any once the tune player is gone).
  bool opened();

 private:
  enum class Start { later, now, never };

  ToneOutput& device();
  void finishOpening(Start start);

  std::mutex mutex_;
  std::condition_variable wake_;
  Start start_ = Start::later;
  std::unique_ptr<ToneOutput> device_;  // written by opening_ until it is joined
  bool opened_ = false;
  std::thread opening_;  // last: it starts once the members it uses exist
};

}  // namespace crform::platform
