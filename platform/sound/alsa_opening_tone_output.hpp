#pragma once
// The tone output of a build with sound while its device is being opened.
// Loading libasound, reading its configuration, probing the cards and
// reaching a sound server take milliseconds, and the loader's and the memory
// map's locks they take would hold up the program's own start beside them.
// So the device is opened on a thread of its own, created only once the
// first screen is out (the console calls firstFrameShown() when its first
// frame has gone to the display): no thread is made on the way to that
// screen. When the tune asks for the device first, the first call from the
// clock thread opens it there and then; a call that finds the open begun
// waits for it to end. From then on everything goes to the device, or to a
// silent output when none opened. An output destroyed before either opens
// nothing. When the opening thread cannot be made (a small address space,
// the limit on threads), no device is opened at all: the tune keeps its
// time in silence, as with no device.

#include <functional>
#include <memory>
#include <mutex>

#include "console/tone_output.hpp"
#include "platform/sound/side_thread.hpp"
#include "platform/sound/silent_tone_output.hpp"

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

  // From the program thread: the opening thread is created and begins the
  // open; this call does not wait for it. Nothing if the open has begun;
  // no open ever if the thread cannot be made.
  void firstFrameShown() override;

  void switchAt(Tick from, std::uint32_t divisor) override { device().switchAt(from, divisor); }
  void cut(Tick at) override { device().cut(at); }
  bool advance(Tick now) override { return device().advance(now); }

  // Whether a device opened; opens it now (on the calling thread) if that
  // has not begun, or waits for the open to end. Called, like the rest, by one thread at a time
  // (the clock thread, or any once the tune player is gone).
  bool opened();

 private:
  ToneOutput& device();
  // Opens the device where none was begun (never: leaves it unopened), or
  // joins the opening thread, which hands device_ over to the
  // calling thread.
  void finishOpening(bool open);
  // Sets device_ from the opener; an opener that throws (no
  // memory) opened nothing.
  void openDevice();

  const Opener open_;
  std::mutex mutex_;
  bool begun_ = false;                  // an open began (or was ruled out); under mutex_
  SideThread opening_;                  // made under mutex_ when begun_ is set by firstFrameShown()
  bool settled_ = false;                // device_ is final; by the device's caller only
  std::unique_ptr<ToneOutput> device_;  // written by opening_ until it is joined; null: none
  SilentToneOutput silent_;             // where everything goes without a device
};

}  // namespace crform::platform
