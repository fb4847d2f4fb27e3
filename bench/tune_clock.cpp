// How closely the sound clock keeps to real time. Plays the farewell tune a
// number of times on the monotonic sound clock, with a tone output that notes
// when each switch reaches it, and prints how late each part boundary came
// against the ideal time of its tick, and how late play() returned against
// the ideal time of its tick (1,011 ticks after the start).
//
//   crform_bench_tune_clock [runs] [silent|device]
//
// "device" plays on the program's own tone output (ALSA's default device when
// it opens; point ALSA_CONFIG_PATH at tests/alsa/capture.conf to include the
// cost of rendering and writing the samples without a sound card).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/tone_output.hpp"
#include "console/tune_player.hpp"
#include "platform/sound/monotonic_sound_clock.hpp"
#include "platform/sound/silent_tone_output.hpp"
#include "platform/sound/tone_output_factory.hpp"
#include "tests/tools/headless_runtime.hpp"

namespace {

using namespace crform;
using Clock = std::chrono::steady_clock;

constexpr const char* kTune = "L4 gc L32 defefdefef L16 cc";
constexpr Tick kForegroundTicks = 1011;

struct Arrival {
  Tick tick;
  Clock::time_point when;
};

class TimingTap : public ToneOutput {
 public:
  explicit TimingTap(ToneOutput& inner) : inner_(inner) { arrivals.reserve(64); }
  void switchAt(Tick from, std::uint32_t divisor) override {
    arrivals.push_back({from, Clock::now()});
    inner_.switchAt(from, divisor);
  }
  void cut(Tick at) override { inner_.cut(at); }
  bool advance(Tick now) override { return inner_.advance(now); }

  std::vector<Arrival> arrivals;

 private:
  ToneOutput& inner_;
};

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
  return v[i];
}

void report(const char* what, const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  std::printf(
      "%-28s n=%4zu  mean %8.1f  median %8.1f  p90 %8.1f  p99 %8.1f  max %8.1f  min %8.1f\n", what,
      v.size(), sum / static_cast<double>(v.size()), percentile(v, 0.5), percentile(v, 0.9),
      percentile(v, 0.99), *std::max_element(v.begin(), v.end()),
      *std::min_element(v.begin(), v.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const bool device = argc > 2 && std::string(argv[2]) == "device";

  std::unique_ptr<ToneOutput> output =
      device ? platform::openToneOutput() : std::make_unique<platform::SilentToneOutput>();
  const bool silent = !device || !platform::soundsOnDevice(*output);
  std::printf("tone output: %s; %d runs of \"%s\"; errors in microseconds (late > 0)\n",
              silent ? "silent" : "alsa", runs, kTune);

  std::vector<double> boundaries;
  std::vector<double> returns;
  std::vector<double> drifts;
  for (int run = 0; run < runs; ++run) {
    TimingTap tap(*output);
    platform::MonotonicSoundClock clock;
    Clock::time_point returned;
    {
      tools::HeadlessRuntime runtime(tap, clock);
      runtime.run([&] {
        runtime.tune.play(kTune);
        returned = Clock::now();
        runtime.tune.waitUntilFinished();
      });
    }
    if (tap.arrivals.size() < 2) {
      std::printf("run %d: no sound\n", run);
      return 1;
    }
    const Tick first = tap.arrivals.front().tick;
    std::vector<double> errors;
    for (const Arrival& a : tap.arrivals) {
      errors.push_back(microseconds(a.when - clock.timeOfTick(a.tick)));
    }
    boundaries.insert(boundaries.end(), errors.begin(), errors.end());
    returns.push_back(microseconds(returned - clock.timeOfTick(first + kForegroundTicks)));
    // Drift: the last boundary's error against the first one's, 1,094 ticks later.
    drifts.push_back(errors.back() - errors.front());
  }
  report("part boundary", boundaries);
  report("foreground return", returns);
  report("last minus first boundary", drifts);
  return 0;
}
