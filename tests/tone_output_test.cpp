// The program's tone output seen from outside. A driver plays the farewell
// tune on the real tone output and sound clock, with ALSA_CONFIG_PATH pointing
// at a configuration of this repository: once with a default PCM that writes
// a WAV file and plays nowhere, once with one that cannot be opened. The
// build needs none of libasound's development files for it. Then when the
// output begins opening its device: once the console's first frame is out,
// or at the tune's first call.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "tests/application_tune.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/fake_sound.hpp"
#include "tests/fakes.hpp"
#include "tests/process_watch.hpp"

#if CRFORM_ALSA_BUILT
#include "platform/sound/alsa_library.hpp"
#include "platform/sound/alsa_opening_tone_output.hpp"
#endif

extern char** environ;

namespace crform {
namespace {

constexpr std::int64_t kRate = 48000;
constexpr bool kAlsaBuilt = CRFORM_ALSA_BUILT;

// libasound is loaded when the program runs: the build needs none of its
// files, the machine running the test needs the library.
bool alsaLibraryInstalled() {
#if CRFORM_ALSA_BUILT
  return platform::alsa::library() != nullptr;
#else
  return false;
#endif
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DriverRun {
  std::string out;
  std::string err;
  std::string wav;  // the capture file's bytes; empty when none was written
  int status = -1;
};

// Runs the driver in a fresh directory with the named ALSA configuration.
// With `withoutLibrary`, the dynamic loader finds an empty libasound.so.2
// first, as on a machine where the library cannot be loaded.
DriverRun runDriver(const std::string& config, bool withoutLibrary = false) {
  std::string dir = ::testing::TempDir() + "crform-tone-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return {};
  DriverRun run;
  const std::string wavPath = dir + "/capture.wav";
  // The directory goes with the run, whatever it left there.
  struct Removed {
    std::string dir;
    ~Removed() { std::filesystem::remove_all(dir); }
  } removed{dir};
  const std::string outPath = dir + "/stdout";
  const std::string errPath = dir + "/stderr";

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ALSA_CONFIG_PATH=", 17) != 0 &&
        std::strncmp(*e, "CRFORM_CAPTURE_WAV=", 19) != 0 &&
        (!withoutLibrary || std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)) {
      env.emplace_back(*e);
    }
  }
  env.push_back(std::string("ALSA_CONFIG_PATH=") + CRFORM_SOURCE_DIR + "/tests/alsa/" + config);
  env.push_back("CRFORM_CAPTURE_WAV=" + wavPath);
  if (withoutLibrary) {
    std::ofstream(dir + "/libasound.so.2", std::ios::binary).flush();
    env.push_back("LD_LIBRARY_PATH=" + dir);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string program = CRFORM_TONE_DRIVER;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  // A driver that hangs (a wait that never ends) fails the test instead of
  // holding it up; the tune itself lasts under two seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.err = "the driver did not finish within 60 s\n";
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  run.wav = readFile(wavPath);
  return run;
}

struct Switch {
  std::uint64_t tick;
  std::uint32_t divisor;
};

struct DriverReport {
  std::string output;
  std::vector<Switch> switches;
};

DriverReport parseReport(const std::string& out) {
  DriverReport report;
  std::istringstream lines(out);
  std::string word;
  while (lines >> word) {
    if (word == "output") {
      lines >> report.output;
    } else if (word == "switch") {
      Switch s{};
      lines >> s.tick >> s.divisor;
      report.switches.push_back(s);
    } else {
      std::string rest;
      std::getline(lines, rest);
    }
  }
  return report;
}

// The parts the switches describe, each up to the next switch.
std::vector<TunePart> partsOf(const std::vector<Switch>& switches) {
  std::vector<TunePart> parts;
  for (std::size_t i = 0; i + 1 < switches.size(); ++i) {
    const std::uint32_t f = switches[i].divisor == 0 ? 0 : toneClockHz / switches[i].divisor;
    parts.push_back({f, static_cast<std::uint16_t>(switches[i + 1].tick - switches[i].tick)});
  }
  return parts;
}

// The farewell tune's parts as the output is told them: the same ticks, and
// frequencies back from the divisors (which round them down a little).
std::vector<TunePart> expectedParts() {
  std::vector<TunePart> parts = testing::applicationTuneParts();
  for (TunePart& p : parts) {
    if (p.isTone()) p.frequency = toneClockHz / p.divisor();
  }
  return parts;
}

struct Wav {
  int format = 0;
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<std::int16_t> samples;
};

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
int le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

Wav readWav(const std::string& bytes) {
  Wav wav;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return wav;
  }
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      wav.format = le16(bytes, body);
      wav.channels = le16(bytes, body + 2);
      wav.rate = static_cast<int>(le32(bytes, body + 4));
      wav.bits = le16(bytes, body + 14);
    } else if (id == "data") {
      const std::size_t end = std::min(bytes.size(), body + size);
      for (std::size_t i = body; i + 1 < end; i += 2) {
        wav.samples.push_back(static_cast<std::int16_t>(le16(bytes, i)));
      }
      break;
    }
    at = body + size + (size & 1);
  }
  return wav;
}

// Runs of silence (0) and of tone (anything else).
struct SampleRun {
  std::int64_t start;
  std::int64_t length;
  bool tone;
};

std::vector<SampleRun> runsOf(const std::vector<std::int16_t>& samples) {
  std::vector<SampleRun> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const bool tone = samples[i] != 0;
    if (runs.empty() || runs.back().tone != tone) {
      runs.push_back({static_cast<std::int64_t>(i), 0, tone});
    }
    ++runs.back().length;
  }
  return runs;
}

// round(tick x 48000 x 2048 / 1,193,180), worked out apart from the output.
std::int64_t idealSample(std::uint64_t tick) {
  return std::llround(static_cast<long double>(tick) * kRate * 2048 / 1193180.0L);
}

TEST(ToneOutputCapture, WavFollowsTheTickTableOfTheFarewellTune) {
  if (!kAlsaBuilt) GTEST_SKIP() << "built with CRFORM_WITH_ALSA=OFF: the tone output is silent";
  if (!alsaLibraryInstalled()) GTEST_SKIP() << "libasound.so.2 is not installed on this machine";
  const DriverRun run = runDriver("capture.conf");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "nothing of libasound's reaches the terminal";
  const DriverReport report = parseReport(run.out);
  ASSERT_EQ(report.output, "alsa") << "the capture device did not open";

  // The timeline the output was told: the 28 parts, then the tone off.
  ASSERT_EQ(report.switches.size(), 29u);
  EXPECT_EQ(partsOf(report.switches), expectedParts());

  const Wav wav = readWav(run.wav);
  EXPECT_EQ(wav.format, 1);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.rate, kRate);
  EXPECT_EQ(wav.bits, 16);
  const std::vector<SampleRun> runs = runsOf(wav.samples);
  // A lead of silence, then tone and silence in turn, one run per part (the
  // last silent part runs on into the silence after the tune).
  ASSERT_EQ(runs.size(), 1u + 28u);
  ASSERT_FALSE(runs[0].tone);
  EXPECT_GE(runs[0].length, kRate * 10 / 1000) << "a lead of 10 to 20 ms";
  EXPECT_LE(runs[0].length, kRate * 20 / 1000) << "a lead of 10 to 20 ms";

  // Where the first part begins fixes the file against the timeline; every
  // other part must then begin on its own tick's sample.
  const std::int64_t offset = runs[1].start - idealSample(report.switches[0].tick);
  const std::int16_t level = wav.samples[static_cast<std::size_t>(runs[1].start)];
  EXPECT_GT(level, 0) << "each part's wave begins high";
  for (std::size_t k = 0; k < 28; ++k) {
    SCOPED_TRACE("part " + std::to_string(k + 1));
    const SampleRun& r = runs[k + 1];
    const std::uint32_t divisor = report.switches[k].divisor;
    EXPECT_EQ(r.tone, divisor != 0);
    EXPECT_LE(std::abs(r.start - (idealSample(report.switches[k].tick) + offset)), 1)
        << "starts on sample " << r.start;
    if (divisor == 0) continue;
    // Frequency by zero crossings: a square wave of f Hz crosses 2f times a
    // second. The count over the part's samples falls short by the part of
    // a half period cut off at its end, less than one and a half crossings
    // for any tone below 12 kHz; a semitone off would be at least 7 away.
    int crossings = 0;
    int levels = 0;
    for (std::int64_t i = r.start; i < r.start + r.length; ++i) {
      const std::int16_t v = wav.samples[static_cast<std::size_t>(i)];
      if (v == level || v == -level) ++levels;
      if (i > r.start && (v > 0) != (wav.samples[static_cast<std::size_t>(i - 1)] > 0)) {
        ++crossings;
      }
    }
    const double f = static_cast<double>(toneClockHz) / divisor;
    const double expected = 2.0 * f * static_cast<double>(r.length) / kRate;
    EXPECT_LE(std::abs(crossings - expected), 1.5)
        << crossings << " crossings in " << r.length << " samples, " << f << " Hz";
    EXPECT_EQ(levels, r.length) << "a square wave of one level";
  }
}

// A machine where the default PCM does not open, and one where libasound
// itself cannot be loaded (with the configuration that would capture): the
// silent output takes over at once, quietly, and the tune keeps the same
// clock.
TEST(ToneOutputCapture, NoDeviceOrNoLibraryFallsBackToSilenceQuietly) {
  struct Case {
    const char* what;
    const char* config;
    bool withoutLibrary;
  };
  for (const Case& c :
       {Case{"no device", "unavailable.conf", false}, Case{"no library", "capture.conf", true}}) {
    SCOPED_TRACE(c.what);
    const DriverRun run = runDriver(c.config, c.withoutLibrary);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "nothing of libasound's or the loader's reaches the terminal";
    const DriverReport report = parseReport(run.out);
    EXPECT_EQ(report.output, "silent");
    ASSERT_EQ(report.switches.size(), 29u);
    EXPECT_EQ(partsOf(report.switches), expectedParts());
    EXPECT_EQ(run.wav, "") << "no file was written";
  }
}

// When the tone output hears that the first screen is out. It notes how
// many frames the display had been shown at that moment.
class FirstFrameTone : public ToneOutput {
 public:
  explicit FirstFrameTone(const testing::RecordingDisplay& display) : display_(display) {}
  void switchAt(Tick, std::uint32_t) override {}
  void cut(Tick) override {}
  void firstFrameShown() override { showsWhenTold.push_back(display_.shows); }
  std::vector<int> showsWhenTold;

 private:
  const testing::RecordingDisplay& display_;
};

TEST(ToneOutputOpening, TheConsoleTellsTheToneOutputOnceItsFirstFrameIsShown) {
  testing::RecordingDisplay display;
  testing::ScriptedKeys keys;
  testing::FakeStreams streams;
  testing::TestHostFiles files;
  testing::ManualClock clock;
  FirstFrameTone tone(display);
  Console console(PlatformSeams{display, keys, streams, files, tone, clock});
  console.present();  // nothing changed yet: still a first frame
  EXPECT_EQ(tone.showsWhenTold, std::vector<int>{1});
  for (const char* text : {"title", "menu"}) {
    console.screen.print(text);
    console.present();
  }
  EXPECT_EQ(display.shows, 3);
  EXPECT_EQ(tone.showsWhenTold, std::vector<int>{1}) << "told once, after the first frame";
}

#if CRFORM_ALSA_BUILT
// The opener of an OpeningToneOutput, counting its calls; the device it
// gives (or none) notes the divisors it is told, a cut as -1.
class Opens {
 public:
  explicit Opens(bool withDevice = true) : withDevice_(withDevice) {}

  platform::OpeningToneOutput::Opener opener() {
    return [this]() -> std::unique_ptr<ToneOutput> {
      sigset_t blocked;
      pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
      {
        std::lock_guard lock(mutex_);
        ++count_;
        stopBlocked_ = sigismember(&blocked, SIGTSTP) == 1 && sigismember(&blocked, SIGCONT) == 1;
      }
      opened_.notify_all();
      if (!withDevice_) return nullptr;
      return std::make_unique<Device>(told);
    };
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Whether the last open ran with the stop and continue signals blocked.
  bool stopBlocked() {
    std::lock_guard lock(mutex_);
    return stopBlocked_;
  }
  // Waits for the first open; false if none came in 10 seconds.
  bool awaitOpen() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, std::chrono::seconds(10), [this] { return count_ > 0; });
  }

  std::vector<std::int64_t> told;  // by the calling thread, once the open is over

 private:
  class Device : public ToneOutput {
   public:
    explicit Device(std::vector<std::int64_t>& told) : told_(told) {}
    void switchAt(Tick, std::uint32_t divisor) override { told_.push_back(divisor); }
    void cut(Tick) override { told_.push_back(-1); }

   private:
    std::vector<std::int64_t>& told_;
  };

  bool withDevice_;
  std::mutex mutex_;
  std::condition_variable opened_;
  int count_ = 0;
  bool stopBlocked_ = false;
};

// The threads of this process.
std::size_t threadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The timers of this process that could call back later: POSIX timers
// (/proc/self/timers) and timer descriptors.
std::size_t timerCount() {
  std::ifstream timers("/proc/self/timers");
  std::size_t count = 0;
  for (std::string line; std::getline(timers, line);) count += line.starts_with("ID:") ? 1 : 0;
  for (const auto& [fd, target] : testing::descriptorsOf(::getpid()))
    count += target == "anon_inode:[timerfd]" ? 1 : 0;
  return count;
}

// The open waits for the first screen however long that takes, then begins
// without anyone waiting for it; the tune's calls go to the opened device.
// Until then the output has no thread of its own; the one that opens leaves
// a stop and the continue to the program thread.
TEST(ToneOutputOpening, TheDeviceOpensOnceTheFirstFrameIsOut) {
  Opens opens;
  const std::size_t threadsBefore = threadCount();
  const std::size_t timersBefore = timerCount();
  platform::OpeningToneOutput output(opens.opener());
  // Nothing that time alone could fire: no thread and no timer of the
  // output's, so only a call begins the open.
  EXPECT_EQ(opens.count(), 0);
  EXPECT_EQ(threadCount(), threadsBefore) << "no thread before the first frame";
  EXPECT_EQ(timerCount(), timersBefore) << "no timer before the first frame";
  output.firstFrameShown();
  ASSERT_TRUE(opens.awaitOpen());
  EXPECT_TRUE(opens.stopBlocked()) << "the opening thread takes no stop or continue";
  output.switchAt(0, 1193);
  EXPECT_TRUE(output.opened());
  output.firstFrameShown();  // after the open, nothing more
  EXPECT_EQ(opens.count(), 1);
  EXPECT_EQ(opens.told, (std::vector<std::int64_t>{1193}));
}

// A tune that plays before any frame opens the device at once, on its first
// call; with no device it plays on a silent output. Destroyed before either,
// the output opens nothing.
TEST(ToneOutputOpening, TheFirstToneOpensAtOnceAndAnUnusedOutputOpensNothing) {
  for (bool withDevice : {true, false}) {
    SCOPED_TRACE(withDevice ? "a device" : "no device");
    Opens opens(withDevice);
    platform::OpeningToneOutput output(opens.opener());
    output.switchAt(0, 1193);
    EXPECT_EQ(opens.count(), 1);
    output.cut(7);
    EXPECT_EQ(output.opened(), withDevice);
    EXPECT_EQ(opens.told,
              withDevice ? (std::vector<std::int64_t>{1193, -1}) : std::vector<std::int64_t>{});
  }
  Opens opens;
  { platform::OpeningToneOutput unused(opens.opener()); }
  EXPECT_EQ(opens.count(), 0);
}
#endif

}  // namespace
}  // namespace crform
