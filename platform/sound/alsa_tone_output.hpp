#pragma once
// The tone output on an ALSA PCM: a square wave of toneClockHz / divisor Hz,
// 48 kHz mono, 16-bit.
//
// The samples are a pure function of the tick timeline (SquareWave): a part
// that begins on tick t begins on sample round(t x 48000 x 2048 / 1,193,180),
// and its wave starts there at its rising edge. The clock thread calls advance() on
// every tick; the output then writes the samples of every tick up to that
// one, all of whose switches it knows by then. When a stream starts, 15 ms of
// silence go in first and the stream is started explicitly, so the device
// plays that lead behind the clock and the audible timing follows the
// monotonic sound clock, not the device's own start.
//
// The stream stops a quarter second into a silence (and restarts with a new
// lead at the next tone), or at once on cut(). Any device error makes the
// output silent for good; libasound's own messages are silenced for the
// whole process (alsa_library.hpp), so none reaches the screen.

#include <cstdint>
#include <memory>
#include <vector>

#include "console/tone_output.hpp"
#include "platform/sound/alsa_library.hpp"
#include "platform/sound/square_wave.hpp"

namespace crform::platform {

class AlsaToneOutput : public ToneOutput {
 public:
  static constexpr unsigned leadFrames = SquareWave::sampleRate * 15 / 1000;
  static constexpr Tick idleTicks = 146;  // about 0.25 s of silence

  // Opens the PCM of that name for playback; nothing when libasound is not
  // installed, or the PCM does not open or takes no 48 kHz mono 16-bit
  // stream.
  static std::unique_ptr<AlsaToneOutput> open(const char* pcmName);
  AlsaToneOutput(const AlsaToneOutput&) = delete;
  AlsaToneOutput& operator=(const AlsaToneOutput&) = delete;
  ~AlsaToneOutput() override;

  void switchAt(Tick from, std::uint32_t divisor) override;
  void cut(Tick at) override;
  bool advance(Tick now) override;

 private:
  AlsaToneOutput(const alsa::Library& lib, snd_pcm_t* pcm) : lib_(lib), pcm_(pcm) {}

  void beginStream(std::uint64_t firstSample);
  bool startWithLead();
  void render(std::uint64_t until);
  void flush();
  void stopStream();
  void fail();

  const alsa::Library& lib_;
  snd_pcm_t* pcm_;  // nothing once the device has failed
  bool running_ = false;
  std::uint64_t rendered_ = 0;  // the next sample of the timeline to render
  std::uint64_t partStart_ = 0;
  std::uint32_t divisor_ = 0;
  Tick silentSince_ = 0;
  std::vector<std::int16_t> pending_;  // rendered, not yet taken by the device
};

}  // namespace crform::platform
