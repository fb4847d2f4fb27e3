// Plays a tune (by default the farewell tune) on the program's own tone
// output and sound clock, then prints which output it was and every switch
// the output was told, one per line:
//
//   output alsa|silent
//   switch <tick> <divisor>
//   cut <tick>
//
// Run with ALSA_CONFIG_PATH set, it lets a test capture what the ALSA output
// sends to the device.

#include <cstdio>
#include <string>
#include <vector>

#include "console/tone_output.hpp"
#include "console/tune_player.hpp"
#include "platform/sound/monotonic_sound_clock.hpp"
#include "platform/sound/tone_output_factory.hpp"
#include "tests/tools/headless_runtime.hpp"

namespace {

using namespace crform;

// Passes everything on and notes the switches. Written by the clock thread
// only, read once the player (and its thread) is gone.
class TimelineTap : public ToneOutput {
 public:
  explicit TimelineTap(ToneOutput& inner) : inner_(inner) {}
  void switchAt(Tick from, std::uint32_t divisor) override {
    lines.push_back("switch " + std::to_string(from) + " " + std::to_string(divisor));
    inner_.switchAt(from, divisor);
  }
  void cut(Tick at) override {
    lines.push_back("cut " + std::to_string(at));
    inner_.cut(at);
  }
  bool advance(Tick now) override { return inner_.advance(now); }

  std::vector<std::string> lines;

 private:
  ToneOutput& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string tune = argc > 1 ? argv[1] : "L4 gc L32 defefdefef L16 cc";
  std::unique_ptr<ToneOutput> output = platform::openToneOutput();
  TimelineTap tap(*output);
  {
    platform::MonotonicSoundClock clock;
    tools::HeadlessRuntime runtime(tap, clock);
    runtime.run([&] {
      runtime.tune.play(tune);
      runtime.tune.waitUntilFinished();
    });
  }
  // Asked only now, so that the tune's first tone is what waited for the
  // device to open, as in the program.
  const bool device = platform::soundsOnDevice(*output);
  output.reset();  // closes the device, which finishes a captured file
  std::printf("output %s\n", device ? "alsa" : "silent");
  for (const std::string& line : tap.lines) std::printf("%s\n", line.c_str());
  return 0;
}
