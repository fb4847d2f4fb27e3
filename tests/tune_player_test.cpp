// The tune player on a whole console, with a recording tone output and a
// manual clock: what each tune sounds as (divisor and ticks of every part, in
// order, from the tick after play), what it refuses, and how the queue, the
// foreground wait, silence(), the bell and the program end meet the clock.

#include <gtest/gtest.h>

#include <atomic>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "platform/sound/monotonic_sound_clock.hpp"
#include "tests/application_tune.hpp"
#include "tests/console_fixture.hpp"
#include "tests/error_number_print.hpp"
#include "tests/screen_text.hpp"

namespace crform {

namespace testing {
void PrintTo(const RecordingTone::Sounded& s, std::ostream* os) {
  *os << "{divisor " << s.divisor << ", " << s.ticks << " ticks}";
}
void PrintTo(const RecordingTone::Event& e, std::ostream* os) {
  *os << (e.cut ? "cut" : "switch") << "@" << e.at << ":" << e.divisor;
}
}  // namespace testing

namespace {

using testing::RecordingTone;
using testing::TestConsole;

using Sounded = RecordingTone::Sounded;
using Event = RecordingTone::Event;

// Frequencies and ticks as the tune's parts, as the output is told them.
std::vector<Sounded> asSounded(const std::vector<TunePart>& parts) {
  std::vector<Sounded> out;
  for (const TunePart& p : parts) out.push_back({p.divisor(), p.ticks});
  return out;
}

bool showsReport(const TestConsole& t, const std::string& text) {
  for (int r = 1; r <= TextScreen::rows; ++r) {
    if (t.row(r).rfind(text, 0) == 0) return true;
  }
  return false;
}

const EndReason kNormalEnd{};
const EndReason kError5{EndReason::Kind::error, ErrorNumber::illegalFunctionCall};

struct ReaderCase {
  const char* name;
  std::vector<std::string> tunes;  // played one after the other
  std::vector<TunePart> parts;     // (Hz, ticks); ignored when refused
  bool refused = false;
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

ReaderCase refusal(const char* name, std::string tune) {
  return {name, {std::move(tune)}, {}, true};
}

class Reader : public ::testing::TestWithParam<ReaderCase> {};

// Each case plays its tunes in foreground mode, then waits until the sound
// has finished; the whole run goes on the manual clock, which moves only
// while the program waits for the sound.
TEST_P(Reader, SoundsThePartsOrRefuses) {
  const ReaderCase& c = GetParam();
  TestConsole t;
  t.run([&] {
    for (const std::string& tune : c.tunes) t.console->tune.play(tune);
    t.console->tune.waitUntilFinished();
  });
  const std::vector<Event> events = t.tone.events();
  if (c.refused) {
    EXPECT_EQ(t.console->endPath.endReason(), kError5);
    EXPECT_TRUE(showsReport(t, "Illegal function call in module CRFORM   at address "));
    EXPECT_EQ(events, std::vector<Event>{}) << "a refused tune sounds nothing";
    return;
  }
  EXPECT_EQ(t.console->endPath.endReason(), kNormalEnd);
  EXPECT_EQ(t.tone.sounded(), asSounded(c.parts));
  if (c.parts.empty()) {
    EXPECT_EQ(events, std::vector<Event>{});
  } else {
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().at, 1u) << "the first part begins on the tick after play";
    EXPECT_EQ(events.back(), (Event{events.back().at, 0, false})) << "the tone ends off";
  }
}

INSTANTIATE_TEST_SUITE_P(
    MusicStrings, Reader,
    ::testing::Values(
        // The tune the application plays.
        ReaderCase{"ApplicationTune",
                   {std::string(testing::kApplicationTune)},
                   testing::applicationTuneParts()},
        // Lengths, tempo and the articulation split.
        ReaderCase{"QuarterC", {"L4 C"}, {{1047, 262}, {0, 37}}},
        ReaderCase{"Tempo255Length64HasNoSilentPart", {"T255 L64 C"}, {{1047, 6}}},
        ReaderCase{"Tempo150", {"t150c"}, {{1047, 210}, {0, 30}}},
        ReaderCase{"LengthOnTheNoteAlone", {"C8 C"}, {{1047, 130}, {0, 18}, {1047, 262}, {0, 37}}},
        ReaderCase{"Legato", {"ML C"}, {{1047, 300}}},
        ReaderCase{"Staccato", {"MS C"}, {{1047, 225}, {0, 75}}},
        ReaderCase{"StaccatoShortest", {"T255 L64 MS C"}, {{1047, 4}, {0, 1}}},
        ReaderCase{"BackToNormal", {"MS ML MN C"}, {{1047, 262}, {0, 37}}},
        ReaderCase{"OneDot", {"C."}, {{1047, 393}, {0, 55}}},
        ReaderCase{"TwoDots", {"C.."}, {{1047, 459}, {0, 64}}},
        ReaderCase{"SharpLengthDot", {"A#8."}, {{1865, 196}, {0, 27}}},
        // Pitches: sharps, flats and octaves.
        ReaderCase{"CSharp", {"C#"}, {{1109, 262}, {0, 37}}},
        ReaderCase{"DFlat", {"D-"}, {{1109, 262}, {0, 37}}},
        ReaderCase{"CPlus", {"C+"}, {{1109, 262}, {0, 37}}},
        ReaderCase{"GFlatAFlatBFlat", {"ML G- A- B-"}, {{1480, 300}, {1661, 300}, {1865, 300}}},
        ReaderCase{"Octave6B", {"O6 B"}, {{7902, 262}, {0, 37}}},
        ReaderCase{"Octave0C", {"O0 C"}, {{65, 262}, {0, 37}}},
        ReaderCase{"Octave2A", {"O2 A"}, {{440, 262}, {0, 37}}},
        ReaderCase{"UpAtOctave6ChangesNothing", {"O6 > C"}, {{4186, 262}, {0, 37}}},
        ReaderCase{"DownAtOctave0ChangesNothing", {"O0 < C"}, {{65, 262}, {0, 37}}},
        ReaderCase{"UpAndDown", {"ML > C < < C"}, {{2093, 300}, {523, 300}}},
        // Note numbers and pauses.
        ReaderCase{"NoteNumbers", {"ML N1 N49 N84"}, {{65, 300}, {1047, 300}, {7902, 300}}},
        ReaderCase{"NoteNumberZeroIsAPause", {"N0"}, {{0, 300}}},
        ReaderCase{"Pause", {"P4"}, {{0, 300}}}, ReaderCase{"DottedPause", {"P4."}, {{0, 450}}},
        ReaderCase{"PauseIgnoresLegato", {"ML P4"}, {{0, 300}}},
        ReaderCase{"PauseZeroDoesNothing", {"P0 C"}, {{1047, 262}, {0, 37}}},
        // Reading: case, blanks and tabs anywhere, semicolons after numbers.
        ReaderCase{"BlanksInsideNumbers", {"l 3\t2 c"}, {{1047, 31}, {0, 4}}},
        ReaderCase{"SemicolonAfterANumber",
                   {"L4;C T120 ;C"},
                   {{1047, 262}, {0, 37}, {1047, 262}, {0, 37}}},
        ReaderCase{"OnlyBlanks", {" \t  "}, {}}, ReaderCase{"Empty", {""}, {}},
        // Settings stay from one play to the next.
        ReaderCase{"OctaveStays", {"O6", "B"}, {{7902, 262}, {0, 37}}},
        ReaderCase{"TempoAndLengthStay", {"T255 L64", "C"}, {{1047, 6}}},
        ReaderCase{"UpStays", {">", "C"}, {{2093, 262}, {0, 37}}},
        ReaderCase{"ArticulationStays", {"MS", "C"}, {{1047, 225}, {0, 75}}},
        // Refused: error 5, and nothing sounds, not even parts queued before.
        refusal("ESharp", "E#"), refusal("BSharp", "B#"), refusal("CFlat", "C-"),
        refusal("FFlat", "F-"), refusal("EPlus", "E+"), refusal("BPlus", "B+"),
        refusal("Length0", "L0"), refusal("Length65", "L65"), refusal("Tempo31", "T31"),
        refusal("Tempo256", "T256"), refusal("Octave7", "O7"), refusal("TempoAlone", "T"),
        refusal("OctaveAlone", "O"), refusal("LengthAlone", "L"), refusal("PauseAlone", "P"),
        refusal("NoteNumberAlone", "N"), refusal("NoteNumber85", "N85"), refusal("Pause65", "P65"),
        refusal("NoteLength0", "C0"), refusal("NoteLength65", "C65"),
        refusal("HugeNumber", "L99999999999999999999"), refusal("MAlone", "M"),
        refusal("MUnknown", "MX"), refusal("SubTune", "XA$;"), refusal("VariableNumber", "L=N;"),
        refusal("UnknownLetter", "H"), refusal("LoneSemicolon", ";"),
        refusal("SecondSemicolon", "L4;;C"), refusal("LoneDot", "."), refusal("LoneSharp", "#"),
        refusal("SignedNumber", "L-4"), refusal("ByteAbove127", "C\x82"),
        refusal("QueuedPartsDropped", "C D L0")));

// The application's tune in foreground mode returns when note 13's sounding
// part has one tick left: 1,011 ticks after the start, which is the tick
// after play. The rest plays on.
TEST(TunePlayer, ForegroundWaitEndsAtTick1011OfTheApplicationTune) {
  TestConsole t;
  t.console->tune.play(testing::kApplicationTune);
  EXPECT_EQ(t.clock.now(), 1u + 1011u);
  std::vector<Event> events = t.tone.events();
  ASSERT_EQ(events.size(), 25u) << "parts 1 to 25 have begun";
  EXPECT_EQ(events.back(), (Event{1 + 948, toneClockHz / 1047, false})) << "note 13 sounds";

  t.clock.advanceTo(5000);
  EXPECT_EQ(t.tone.sounded(), asSounded(testing::applicationTuneParts()));
  events = t.tone.events();
  ASSERT_EQ(events.size(), 29u);
  EXPECT_EQ(events.back(), (Event{1 + 1094, 0, false}));
}

// The clock thread woken late, up to 128 ticks after each of its deadlines
// (as on a busy machine): it catches up, and every part still begins on its
// own tick.
TEST(TunePlayer, ALateClockThreadStillSwitchesOnTheTunesTicks) {
  TestConsole onTime;
  onTime.console->tune.play(testing::kApplicationTune);
  onTime.console->tune.waitUntilFinished();
  TestConsole late(128);
  late.console->tune.play(testing::kApplicationTune);
  late.console->tune.waitUntilFinished();
  ASSERT_EQ(late.clock.now() % 128, 0u) << "the clock moved in steps";
  EXPECT_EQ(late.tone.sounded(), asSounded(testing::applicationTuneParts()));
  EXPECT_EQ(late.tone.events(), onTime.tone.events());
}

// One tone part queued and nothing playing already meets the wait.
TEST(TunePlayer, QuarterNoteReturnsBeforeItStarts) {
  TestConsole t;
  t.console->tune.play("L4 C");
  EXPECT_EQ(t.clock.now(), 0u);
  EXPECT_EQ(t.tone.events(), std::vector<Event>{});
  t.clock.advanceTo(1000);
  EXPECT_EQ(t.tone.sounded(), (std::vector<Sounded>{{1139, 262}, {0, 37}}));
}

// A pause, then 40 notes of two parts each: 81 parts through a queue of 38,
// every one sounding once, in order, with no gap. The pause makes a note's
// two parts straddle the moment the queue first fills.
std::string longTune(bool background) {
  std::string tune = background ? "MB T255 L32 P64" : "MF T255 L32 P64";
  for (int n = 1; n <= 40; ++n) tune += " N" + std::to_string(n);
  return tune;
}

std::vector<Sounded> longTuneParts() {
  std::vector<Sounded> parts = {{0, 7}};
  for (int n = 1; n <= 40; ++n) {
    parts.push_back({toneClockHz / noteFrequency((n - 1) / 12, (n - 1) % 12 + 1), 13});
    parts.push_back({0, 1});
  }
  return parts;
}

TEST(TunePlayer, MoreThan38PartsPlayCompletelyInOrder) {
  TestConsole t;
  t.console->tune.play(longTune(false));
  t.console->tune.waitUntilFinished();
  EXPECT_EQ(t.tone.sounded(), longTuneParts());
  EXPECT_EQ(t.tone.events().front().at, 1u);
}

// Even in background mode play() waits while the queue is full: it returns
// when its last part finds room, with 38 parts still queued, so 81 - 38 = 43
// have begun by then.
TEST(TunePlayer, FullQueueWaitsForRoomInBackgroundToo) {
  TestConsole t;
  t.console->tune.play(longTune(true));
  EXPECT_EQ(t.tone.events().size(), 81u - 38u);
  t.clock.advanceBy(5000);
  EXPECT_EQ(t.tone.sounded(), longTuneParts());
}

TEST(TunePlayer, SilenceAfterPlayStopsTheRest) {
  TestConsole t;
  t.console->tune.play(testing::kApplicationTune);
  const Tick returned = t.clock.now();
  t.console->tune.silence();
  EXPECT_EQ(t.tone.events().back(), (Event{returned, 0, true}));
  const std::size_t count = t.tone.events().size();
  t.clock.advanceTo(5000);
  EXPECT_EQ(t.tone.events().size(), count) << "nothing sounds after silence()";

  // The queue was dropped: the next tune plays alone, from the next tick.
  t.console->tune.play("L4 C");
  t.console->tune.waitUntilFinished();
  const std::vector<Event> events = t.tone.events();
  ASSERT_EQ(events.size(), count + 3);
  EXPECT_EQ(events[count], (Event{5001, 1139, false}));
}

// The farewell's way: play, then the program ends, and the device group of
// end steps cuts what is left of the tune.
TEST(TunePlayer, ProgramEndSilencesTheRestOfTheTune) {
  TestConsole t;
  EXPECT_EQ(t.run([&] { t.console->tune.play(testing::kApplicationTune); }), 0);
  EXPECT_EQ(t.console->endPath.endReason(), kNormalEnd);
  EXPECT_EQ(t.tone.events().back(), (Event{1 + 1011, 0, true}));
  const std::size_t count = t.tone.events().size();
  t.clock.advanceTo(5000);
  EXPECT_EQ(t.tone.events().size(), count);
}

// An end asked for while a tune plays (a hang-up, a stop signal) does not
// wait for the tune: the clock thread asks the stop check at least every
// kStopCheckTicks, and once it answers, play() returns and the program end
// cuts the sound. Asked before a tune, nothing of it sounds.
TEST(TunePlayer, AStopAskedWhileATunePlaysEndsTheWaitAtOnce) {
  TestConsole t;
  std::atomic<Tick> stopFrom{200};
  t.console->tune.setStopCheck([&] { return t.clock.now() >= stopFrom.load(); });
  EXPECT_EQ(t.run([&] { t.console->tune.play(testing::kApplicationTune); }), 0);
  const Tick ended = t.clock.now();
  EXPECT_GE(ended, 200u);
  EXPECT_LE(ended, 200u + TunePlayer::kStopCheckTicks) << "not at tick 1,011";
  ASSERT_FALSE(t.tone.events().empty());
  EXPECT_EQ(t.tone.events().back(), (Event{ended, 0, true})) << "cut at the end";
  const std::size_t count = t.tone.events().size();
  t.clock.advanceTo(5000);
  EXPECT_EQ(t.tone.events().size(), count);

  // The stop check has answered: later tunes queue nothing, and the bell's
  // wait for the tune ends at once.
  t.console->tune.play("L4 CDEFG");
  t.console->tune.waitUntilFinished();
  EXPECT_EQ(t.tone.events().size(), count);

  TestConsole before;
  before.console->tune.setStopCheck([] { return true; });
  before.console->tune.play(testing::kApplicationTune);
  EXPECT_EQ(before.clock.now(), 0u);
  before.clock.advanceTo(5000);
  EXPECT_EQ(before.tone.events(), std::vector<Event>{});
}

// A refusal after the queue has filled: the sound has started, and the
// program end cuts it.
TEST(TunePlayer, RefusalAfterAFullQueueCutsTheSound) {
  TestConsole t;
  t.run([&] { t.console->tune.play(longTune(true) + " L0"); });
  EXPECT_EQ(t.console->endPath.endReason(), kError5);
  const std::vector<Event> events = t.tone.events();
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().cut);
  t.clock.advanceBy(5000);
  EXPECT_EQ(t.tone.events().size(), events.size());
}

// A tune with no notes in foreground mode still waits for an earlier call's
// parts: here until the first C has one tick left.
TEST(TunePlayer, ForegroundWaitsForAnEarlierTune) {
  TestConsole t;
  t.console->tune.play("MB L4 CC");
  EXPECT_EQ(t.clock.now(), 0u);
  t.console->tune.play("MF");
  EXPECT_EQ(t.clock.now(), 1u + 261u);
}

// Parts queued while the sound plays follow with no gap; after the sound has
// stopped, a new tune begins on the tick after play.
TEST(TunePlayer, LaterTunesFollowOnOrStartAnew) {
  TestConsole t;
  t.console->tune.play("MB L4 C");
  t.clock.advanceTo(100);
  t.console->tune.play("D");
  t.clock.advanceTo(1000);
  t.console->tune.play("E");
  t.clock.advanceTo(2000);
  EXPECT_EQ(t.tone.events(), (std::vector<Event>{{1, 1139, false},
                                                 {263, 0, false},
                                                 {300, 1015, false},
                                                 {562, 0, false},
                                                 {599, 0, false},
                                                 {1001, 904, false},
                                                 {1263, 0, false},
                                                 {1300, 0, false}}));
}

// The bell (code 7) waits until the tune has finished, then rings.
TEST(TunePlayer, BellWaitsUntilTheTuneHasFinished) {
  TestConsole t;
  t.screen().print("\a");
  EXPECT_EQ(t.display.bells, 1);
  EXPECT_EQ(t.clock.now(), 0u) << "no tune: the bell rings at once";

  t.console->tune.play("MB L4 C");
  t.screen().print("\a");
  EXPECT_EQ(t.display.bells, 2);
  EXPECT_EQ(t.clock.now(), 1u + 299u);
  EXPECT_EQ(t.tone.events().back(), (Event{300, 0, false}));
}

// The settings as a tune would set them, e.g. "T120 O4 L4 MN MF".
std::string settingsText(const TuneSettings& s) {
  static constexpr const char* kArticulation[] = {"MN", "ML", "MS"};
  return std::string("T") + std::to_string(s.tempo) + " O" + std::to_string(s.octave) + " L" +
         std::to_string(s.noteLength) + " " + kArticulation[static_cast<int>(s.articulation)] +
         (s.background ? " MB" : " MF");
}

// A recording tone output that also writes down each tuneStarts() call in
// one log with the frames the display is given, so that the order shows.
class HookTone : public RecordingTone {
 public:
  void tuneStarts(std::string_view tune, const TuneSettings& before) override {
    log->push_back(std::string("tune \"") + std::string(tune) + "\" from " + settingsText(before) +
                   " at " + std::to_string(clock->now()));
    threads.insert(std::this_thread::get_id());
  }
  std::vector<std::string>* log = nullptr;
  const testing::ManualClock* clock = nullptr;
  std::set<std::thread::id> threads;
};

struct HookConsole {
  std::vector<std::string> log;
  testing::RecordingDisplay display;
  testing::ScriptedKeys keys;
  testing::FakeStreams streams;
  testing::TestHostFiles files;
  HookTone tone;
  testing::ManualClock clock;
  std::unique_ptr<Console> console;

  HookConsole() {
    tone.log = &log;
    tone.clock = &clock;
    display.onShow = [this](const Frame& f) {
      log.push_back("frame " + testing::rowText(f, 1).substr(0, 3));
    };
    console = std::make_unique<Console>(PlatformSeams{display, keys, streams, files, tone, clock});
    console->endPath.setClosingPause(0);
  }

  // Puts `label` (three characters) on row 1, so that the screen changed
  // before the tune, and plays it.
  void play(const char* label, std::string_view tune) {
    console->screen.moveCursor(1, 1);
    console->screen.print(label);
    console->tune.play(tune);
  }
};

// The output sees each tune it takes once, after the before-play callback
// has shown the screen drawn before it and before its time begins: with the
// settings the earlier tunes left, also for a tune that waits for room in
// the queue part-way and for one with no notes, on the program's thread.
TEST(TunePlayer, TheOutputSeesEachTuneBeforeItPlays) {
  HookConsole h;
  const std::string third = longTune(false);
  h.play("1st", "O6 L8 MB C");
  h.play("2nd", "T200 MS D");
  h.clock.advanceTo(1000);
  h.play("3rd", third);
  const Tick thirdReturned = h.clock.now();
  h.play("4th", "");
  EXPECT_EQ(h.log, (std::vector<std::string>{
                       "frame 1st",
                       "tune \"O6 L8 MB C\" from T120 O4 L4 MN MF at 0",
                       "frame 2nd",
                       "tune \"T200 MS D\" from T120 O6 L8 MN MB at 0",
                       "frame 3rd",
                       "tune \"" + third + "\" from T200 O6 L8 MS MB at 1000",
                       "frame 4th",
                       "tune \"\" from T255 O6 L32 MS MF at " + std::to_string(thirdReturned),
                   }));
  EXPECT_GT(thirdReturned, 1000u);
  EXPECT_EQ(h.tone.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A tune the player refuses (error 5) is never shown to the output, also
// when the refusal comes after notes it would have played, and after an
// earlier tune that it took.
TEST(TunePlayer, TheOutputSeesNoTuneThePlayerRefuses) {
  for (const char* refused : {"E#", "C D L0", "L4;;C", "XA$;", "C\x82"}) {
    HookConsole h;
    h.console->run([&] {
      h.play("1st", "MB C");
      h.play("2nd", refused);
    });
    EXPECT_EQ(h.console->endPath.endReason(), kError5) << refused;
    // (The error report's frame may follow.)
    ASSERT_GE(h.log.size(), 3u) << refused;
    EXPECT_EQ(std::vector<std::string>(h.log.begin(), h.log.begin() + 3),
              (std::vector<std::string>{"frame 1st", "tune \"MB C\" from T120 O4 L4 MN MF at 0",
                                        "frame 2nd"}))
        << refused;
    for (std::size_t i = 3; i < h.log.size(); ++i)
      EXPECT_EQ(h.log[i].rfind("tune", 0), std::string::npos) << refused << ": " << h.log[i];
  }
}

// The threads of this process, by id, and the signals one of them blocks
// (SigBlk of its status: bit n - 1 for signal n), both as the kernel has them.
std::set<std::string> threadsOfThisProcess() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

std::uint64_t blockedSignalsOf(const std::string& thread) {
  std::ifstream status("/proc/self/task/" + thread + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

std::set<std::string> newThreads(const std::set<std::string>& before) {
  std::set<std::string> added;
  for (const std::string& id : threadsOfThisProcess()) {
    if (!before.contains(id)) added.insert(id);
  }
  return added;
}

// No thread runs before the first tune: building the console, the bell and
// the silence of the end path start none. The first tune starts the clock
// thread, and it starts with the signals of job control blocked although the
// thread that plays has them open, so a stop or continue is always handled
// by the program's thread.
TEST(TunePlayer, ClockThreadBeginsWithTheFirstTuneAndEndsWithThePlayer) {
  const std::set<std::string> atStart = threadsOfThisProcess();
  std::size_t whilePlaying = 0;
  {
    TestConsole t;
    t.screen().print("\a");
    t.console->tune.silence();
    t.console->tune.waitUntilFinished();
    EXPECT_EQ(newThreads(atStart), std::set<std::string>{}) << "a thread before any tune";

    t.console->tune.play("MB L4 C");
    // (A sanitizer's runtime may start a thread of its own beside it.)
    whilePlaying = newThreads(atStart).size();
    ASSERT_GE(whilePlaying, 1u) << "no clock thread while the tune plays";
    t.console->tune.waitUntilFinished();
    EXPECT_EQ(t.tone.sounded(), (std::vector<Sounded>{{1139, 262}, {0, 37}}));
  }
  EXPECT_EQ(newThreads(atStart).size(), whilePlaying - 1) << "the clock thread outlived its player";
}

// The program's clock starts the clock thread with the signals of job
// control blocked, also when the thread that plays takes them.
TEST(TunePlayer, TheProgramsClockThreadTakesNoSignalOfJobControl) {
  sigset_t jobSignals, before;
  sigemptyset(&jobSignals);
  for (const int s : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&jobSignals, s);
  ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &jobSignals, &before), 0);

  platform::MonotonicSoundClock clock;
  std::uint64_t blocked = 0;
  const std::unique_ptr<ClockThread> thread =
      clock.startThread([&] { blocked = blockedSignalsOf(std::to_string(::gettid())); });
  ASSERT_NE(thread, nullptr);
  thread->join();
  for (const int s : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
    EXPECT_NE(blocked & (std::uint64_t{1} << (s - 1)), 0u) << "the thread takes signal " << s;
  }
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, &before, &now);
  EXPECT_EQ(sigismember(&now, SIGTSTP), 0) << "the starting thread's mask was not put back";
}

// ---------------------------------------------------------------------------
// No clock thread: the clock could make none (no memory for its stack, the
// limit on threads). The tune keeps its time on the program's thread, in
// silence.

// A manual clock that can make no thread.
class NoThreadClock : public testing::ManualClock {
 public:
  std::unique_ptr<ClockThread> startThread(std::function<void()>) override {
    ++asked;
    return nullptr;
  }
  int asked = 0;
};

// A recording output that throws from its `failAt`-th switch on, as one
// with no memory left for its samples would.
class FailingTone : public RecordingTone {
 public:
  explicit FailingTone(int failAt) : failAt_(failAt) {}
  void switchAt(Tick from, std::uint32_t divisor) override {
    if (++switches_ >= failAt_) throw std::bad_alloc();
    RecordingTone::switchAt(from, divisor);
  }

 private:
  int failAt_;
  int switches_ = 0;
};

// A console on a clock and a tone output of the test's choosing.
template <typename Clock, typename Tone>
struct ConsoleOn {
  testing::RecordingDisplay display;
  testing::ScriptedKeys keys;
  testing::FakeStreams streams;
  testing::TestHostFiles files;
  Tone tone;
  Clock clock;
  std::unique_ptr<Console> console;

  template <typename... ToneArguments>
  explicit ConsoleOn(ToneArguments... arguments) : tone(arguments...) {
    console = std::make_unique<Console>(PlatformSeams{display, keys, streams, files, tone, clock});
    console->endPath.setClosingPause(0);
  }
};

// One step of a scenario, and the tick the clock shows after it.
struct SoundStep {
  enum class Kind { play, advanceTo, waitUntilFinished, bell } kind;
  std::string tune;  // for play
  Tick tick = 0;     // for advanceTo
};

template <typename Console>
std::vector<Tick> ticksAfterEachStep(Console& t, const std::vector<SoundStep>& steps) {
  std::vector<Tick> ticks;
  for (const SoundStep& step : steps) {
    switch (step.kind) {
      case SoundStep::Kind::play: t.console->tune.play(step.tune); break;
      case SoundStep::Kind::advanceTo: t.clock.advanceTo(step.tick); break;
      case SoundStep::Kind::waitUntilFinished: t.console->tune.waitUntilFinished(); break;
      case SoundStep::Kind::bell: t.console->screen.print("\a"); break;
    }
    ticks.push_back(t.clock.now());
  }
  return ticks;
}

SoundStep play(std::string_view tune) {
  return {SoundStep::Kind::play, std::string(tune)};
}
SoundStep advanceTo(Tick tick) {
  return {SoundStep::Kind::advanceTo, {}, tick};
}
const SoundStep kWaitUntilFinished{SoundStep::Kind::waitUntilFinished, {}};
const SoundStep kBell{SoundStep::Kind::bell, {}};

// Every wait for the sound ends on the tick it ends on with a clock thread
// and a silent output; the output hears nothing, and the clock is asked for
// a thread once only.
TEST(TunePlayerWithoutAClockThread, KeepsTheTunesTimeInSilence) {
  struct Case {
    const char* name;
    std::vector<SoundStep> steps;
  };
  const Case cases[] = {
      {"the farewell: play returns at tick 1,011, the tune ends at 1,094",
       {play(testing::kApplicationTune), kWaitUntilFinished}},
      {"a quarter note returns before it starts", {play("L4 C"), kWaitUntilFinished}},
      {"81 parts through a queue of 38", {play(longTune(false)), kWaitUntilFinished}},
      {"a full queue waits in background too", {play(longTune(true)), kWaitUntilFinished}},
      {"a foreground tune waits for an earlier one", {play("MB L4 CC"), play("MF")}},
      {"the bell waits for the tune", {kBell, play("MB L4 C"), kBell}},
      {"a tune queued after the sound ran dry begins anew",
       {play("MB L4 C"), advanceTo(1000), play("MF L4 D E"), kWaitUntilFinished}},
      {"a tune queued while one plays follows on",
       {play("MB L4 C"), advanceTo(100), play("MF L4 D"), kWaitUntilFinished}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConsole withThread;
    ConsoleOn<NoThreadClock, RecordingTone> without;
    EXPECT_EQ(ticksAfterEachStep(without, c.steps), ticksAfterEachStep(withThread, c.steps));
    EXPECT_EQ(without.tone.events(), std::vector<Event>{}) << "the output heard something";
    EXPECT_EQ(without.display.bells, withThread.display.bells);
    EXPECT_EQ(without.clock.asked, 1);
  }
}

// The farewell's way without a clock thread: the program ends normally on
// the tick it would with one, silence() waiting for nothing; an end asked
// for while the tune keeps its time ends the wait as soon as the clock
// thread's stop check would.
TEST(TunePlayerWithoutAClockThread, EndsOnTimeAndHearsTheStopCheck) {
  ConsoleOn<NoThreadClock, RecordingTone> t;
  EXPECT_EQ(t.console->run([&] { t.console->tune.play(testing::kApplicationTune); }), 0);
  EXPECT_EQ(t.console->endPath.endReason(), kNormalEnd);
  EXPECT_EQ(t.clock.now(), 1u + 1011u);
  EXPECT_EQ(t.tone.events(), std::vector<Event>{});

  ConsoleOn<NoThreadClock, RecordingTone> stopped;
  stopped.console->tune.setStopCheck([&] { return stopped.clock.now() >= 200; });
  EXPECT_EQ(stopped.console->run([&] { stopped.console->tune.play(testing::kApplicationTune); }),
            0);
  EXPECT_GE(stopped.clock.now(), 200u);
  EXPECT_LE(stopped.clock.now(), 200u + TunePlayer::kStopCheckTicks) << "not at tick 1,011";
}

// A tone output that throws on the clock thread is told nothing more; the
// tune goes on in silence, on time, and nothing escapes.
TEST(TunePlayer, AToneOutputThatThrowsLeavesTheTuneInSilenceOnTime) {
  TestConsole whole;
  whole.console->tune.play(testing::kApplicationTune);
  ConsoleOn<testing::ManualClock, FailingTone> t(3);
  EXPECT_EQ(t.console->run([&] { t.console->tune.play(testing::kApplicationTune); }), 0);
  EXPECT_EQ(t.console->endPath.endReason(), kNormalEnd);
  EXPECT_EQ(t.clock.now(), whole.clock.now());
  const std::vector<Event> wholeEvents = whole.tone.events();
  EXPECT_EQ(t.tone.events(), std::vector<Event>(wholeEvents.begin(), wholeEvents.begin() + 2))
      << "told more after it threw";
}

}  // namespace
}  // namespace crform
