// The door's tone output on a whole console running the farewell screen: the
// bytes the caller gets for the farewell's own tune under each --music mode,
// with and without a CTerm answer; the tune's time kept tick for tick as the
// silent output keeps it; the music sent on the program's thread, between
// the cleared screen and the texts.

#include "platform/door/ansi_music_output.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/screens.hpp"
#include "console/console.hpp"
#include "platform/sound/silent_tone_output.hpp"
#include "run/command_line.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/fake_sound.hpp"
#include "tests/fakes.hpp"
#include "tests/screen_text.hpp"

namespace crform::platform::door {
namespace {

using testing::ManualClock;

// What the caller's line sees, in order: each frame the display is given
// (by whether it holds the farewell's thanks) and each send of music, with
// the sound clock's tick at that moment.
struct LineEvent {
  enum class Kind { blankFrame, thanksFrame, otherFrame, music };
  Kind kind;
  Tick at;
  std::string bytes;  // music only

  friend bool operator==(const LineEvent&, const LineEvent&) = default;
};

void PrintTo(const LineEvent& e, std::ostream* os) {
  static constexpr const char* kNames[] = {"blank frame", "thanks frame", "other frame", "music"};
  *os << kNames[static_cast<int>(e.kind)] << "@" << e.at;
  if (e.kind == LineEvent::Kind::music) *os << " " << ::testing::PrintToString(e.bytes);
}

// A whole console on fakes and a manual clock, with the tone output the
// test gives; run() plays the farewell screen to the program's end.
class FarewellRun {
 public:
  explicit FarewellRun(ToneOutput& tone) {
    display_.onShow = [this](const Frame& frame) {
      LineEvent::Kind kind = LineEvent::Kind::otherFrame;
      if (testing::rowText(frame, 10).find("THANK YOU") != std::string::npos) {
        kind = LineEvent::Kind::thanksFrame;
      } else if (isBlank(frame)) {
        kind = LineEvent::Kind::blankFrame;
      }
      events.push_back({kind, clock.now(), {}});
    };
    console_ =
        std::make_unique<Console>(PlatformSeams{display_, keys_, streams_, files_, tone, clock});
    console_->endPath.setClosingPause(0);
  }

  // The send the door's output is given: logs the bytes where they fall
  // among the frames.
  void send(std::string_view bytes) {
    events.push_back({LineEvent::Kind::music, clock.now(), std::string(bytes)});
    sendThreads.insert(std::this_thread::get_id());
  }

  void run() {
    console_->run([this] { showFarewell(*console_); });
    endedAt = clock.now();
  }

  std::string music() const {
    std::string all;
    for (const LineEvent& e : events) all += e.bytes;
    return all;
  }
  int sends() const {
    int n = 0;
    for (const LineEvent& e : events) n += e.kind == LineEvent::Kind::music ? 1 : 0;
    return n;
  }

  ManualClock clock;
  std::vector<LineEvent> events;
  std::set<std::thread::id> sendThreads;
  Tick endedAt = 0;

 private:
  static bool isBlank(const Frame& frame) {
    for (int r = 1; r <= TextScreen::rows; ++r) {
      if (testing::rowText(frame, r) != testing::spaces(TextScreen::columns)) return false;
    }
    return true;
  }

  testing::RecordingDisplay display_;
  testing::ScriptedKeys keys_;
  testing::FakeStreams streams_;
  testing::TestHostFiles files_;
  std::unique_ptr<Console> console_;
};

// The door's output, made as the door makes it: from the --music option of
// the command line.
std::unique_ptr<AnsiMusicOutput> outputFor(std::string_view option,
                                           std::optional<CtermRevision> client, FarewellRun*& run) {
  const std::vector<std::string_view> arguments = {"--door", "DOOR32.SYS", "--music", option};
  const run::CommandLine line = run::parseCommandLine(std::span<const std::string_view>(arguments));
  EXPECT_EQ(line.action, run::CommandLine::Action::runDoor) << option;
  return std::make_unique<AnsiMusicOutput>(line.door.music, client,
                                           [&run](std::string_view bytes) { run->send(bytes); });
}

const std::optional<CtermRevision> kSyncterm = CtermRevision{1, 316};
const std::optional<CtermRevision> kNoCterm;

constexpr std::string_view kCtermForm = "\x1b[|MFL4 gc L32 defefdefef L16 cc\x0e";
constexpr std::string_view kOriginalForm = "\x1b[MMFL4 gc L32 defefdefef L16 cc\x0e";

// The farewell's tune as the caller's line carries it, for every --music
// mode and both kinds of client: one send of the whole sequence, or none at
// all (not even an empty write).
TEST(DoorMusicOutput, FarewellTuneForEachModeAndClient) {
  struct Case {
    const char* option;
    std::optional<CtermRevision> client;
    std::string_view bytes;  // empty: nothing is sent
  };
  const Case cases[] = {
      {"auto", kSyncterm, kCtermForm},
      {"auto", kNoCterm, ""},
      {"cterm", kSyncterm, kCtermForm},
      {"cterm", kNoCterm, kCtermForm},
      {"ansi", kSyncterm, kOriginalForm},
      {"ansi", kNoCterm, kOriginalForm},
      {"off", kSyncterm, ""},
      {"off", kNoCterm, ""},
  };
  for (const Case& c : cases) {
    const std::string name =
        std::string("--music ") + c.option + (c.client ? ", CTerm 1.316" : ", no CTerm");
    FarewellRun* run = nullptr;
    const std::unique_ptr<AnsiMusicOutput> output = outputFor(c.option, c.client, run);
    FarewellRun farewell(*output);
    run = &farewell;
    farewell.run();
    EXPECT_EQ(farewell.music(), c.bytes) << name;
    EXPECT_EQ(farewell.sends(), c.bytes.empty() ? 0 : 1) << name;
  }
}

// What the line carries, in order, for the farewell: the cleared screen at
// tick 0, the music right after it (before the tune's first tick), the
// texts at tick 1 + 1,011 when play() returns, and the program's end there,
// which is where the silent output puts them too.
TEST(DoorMusicOutput, FarewellKeepsTheSilentOutputsTime) {
  SilentToneOutput silent;
  FarewellRun local(silent);
  local.run();

  FarewellRun* run = nullptr;
  const std::unique_ptr<AnsiMusicOutput> output = outputFor("cterm", kSyncterm, run);
  FarewellRun door(*output);
  run = &door;
  door.run();

  using Kind = LineEvent::Kind;
  const std::vector<LineEvent> expected = {
      {Kind::blankFrame, 0, {}},
      {Kind::music, 0, std::string(kCtermForm)},
      {Kind::thanksFrame, 1 + 1011, {}},
  };
  EXPECT_EQ(door.events, expected);
  EXPECT_EQ(door.endedAt, 1u + 1011u);

  std::vector<LineEvent> withoutMusic;
  for (const LineEvent& e : door.events) {
    if (e.kind != Kind::music) withoutMusic.push_back(e);
  }
  EXPECT_EQ(withoutMusic, local.events)
      << "the frames fall on other ticks than the silent output's";
  EXPECT_EQ(door.endedAt, local.endedAt);
}

// The door's output with its switches watched: they come from the sound
// clock's thread while the music goes out from the program's thread, the
// one that also writes the frames.
class WatchedOutput : public AnsiMusicOutput {
 public:
  using AnsiMusicOutput::AnsiMusicOutput;
  void switchAt(Tick from, std::uint32_t divisor) override {
    {
      std::lock_guard lock(mutex_);
      switchThreads_.insert(std::this_thread::get_id());
      ++switches_;
    }
    AnsiMusicOutput::switchAt(from, divisor);
  }
  std::set<std::thread::id> switchThreads() const {
    std::lock_guard lock(mutex_);
    return switchThreads_;
  }
  int switches() const {
    std::lock_guard lock(mutex_);
    return switches_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::thread::id> switchThreads_;
  int switches_ = 0;
};

TEST(DoorMusicOutput, SendsOnTheProgramsThread) {
  FarewellRun* run = nullptr;
  WatchedOutput output(MusicMode::autoDetect, kSyncterm,
                       [&run](std::string_view bytes) { run->send(bytes); });
  FarewellRun farewell(output);
  run = &farewell;
  farewell.run();

  EXPECT_EQ(farewell.sends(), 1);
  EXPECT_EQ(farewell.sendThreads, std::set<std::thread::id>{std::this_thread::get_id()});
  // 25 parts have begun when play() returns at tick 1 + 1,011.
  EXPECT_EQ(output.switches(), 25);
  const std::set<std::thread::id> switchThreads = output.switchThreads();
  ASSERT_EQ(switchThreads.size(), 1u);
  EXPECT_NE(*switchThreads.begin(), std::this_thread::get_id());
}

}  // namespace
}  // namespace crform::platform::door
