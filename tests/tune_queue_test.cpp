// The part queue on its own, with ticks as data: each case is a timeline of
// the ticks on which something happens, and every tick in between is handed
// to the queue as well and must switch nothing. No thread and no clock.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/tune_queue.hpp"
#include "tests/application_tune.hpp"

namespace crform {

void PrintTo(const ToneSwitch& s, std::ostream* os) {
  switch (s.kind) {
    case ToneSwitch::Kind::none: *os << "none"; break;
    case ToneSwitch::Kind::tone: *os << "tone " << s.frequency << " Hz"; break;
    case ToneSwitch::Kind::silence: *os << "silence"; break;
    case ToneSwitch::Kind::end: *os << "end"; break;
  }
}

namespace {

constexpr ToneSwitch kNone{};
constexpr ToneSwitch kSilence = ToneSwitch::silent();
constexpr ToneSwitch kEnd = ToneSwitch::off();
constexpr ToneSwitch tone(std::uint32_t hz) {
  return ToneSwitch::tone(hz);
}

// One tick of a timeline: what the program does just before it (clear the
// queue, queue parts and start the sound on this tick), what tick() answers
// and the two counts after it.
struct Step {
  Tick tick;
  ToneSwitch change;
  Tick ticksLeft;
  int queuedTones;
  std::vector<TunePart> queued = {};
  bool cleared = false;
};

struct TimelineCase {
  const char* name;
  std::vector<Step> steps;  // in tick order
};

void PrintTo(const TimelineCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<TunePart> kQuarterC = {{1047, 262}, {0, 37}};
const std::vector<TunePart> kQuarterD = {{1175, 262}, {0, 37}};
const std::vector<TunePart> kQuarterE = {{1319, 262}, {0, 37}};

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, SwitchesOnTheListedTicksOnly) {
  const std::vector<Step>& steps = GetParam().steps;
  TuneQueue queue;
  std::size_t next = 0;
  for (Tick t = 0; next < steps.size(); ++t) {
    if (steps[next].tick != t) {
      EXPECT_EQ(queue.tick(t), kNone) << "tick " << t;
      continue;
    }
    const Step& step = steps[next++];
    if (step.cleared) queue.clear();
    for (const TunePart& part : step.queued) queue.push(part);
    if (!step.queued.empty()) queue.start(t);
    EXPECT_EQ(queue.tick(t), step.change) << "tick " << t;
    EXPECT_EQ(queue.ticksLeft(), step.ticksLeft) << "tick " << t;
    EXPECT_EQ(queue.queuedTones(), step.queuedTones) << "tick " << t;
    if (step.change.changes()) {
      EXPECT_EQ(queue.sounding(), step.change != kEnd) << "tick " << t;
      EXPECT_EQ(queue.due(), t + 1) << "tick " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TuneQueue, Timeline,
                         ::testing::Values(
                             // A tone part and a silent part: each begins on the tick the one
                             // before it ends, and the tick after the last one switches off.
                             TimelineCase{"ToneThenSilence",
                                          {{1, tone(1047), 262, 0, kQuarterC},
                                           {2, kNone, 261, 0},
                                           {262, kNone, 1, 0},
                                           {263, kSilence, 37, 0},
                                           {299, kNone, 1, 0},
                                           {300, kEnd, 0, 0},
                                           {301, kNone, 0, 0}}},
                             TimelineCase{"StartsOnALaterTick",
                                          {{5, tone(1047), 6, 0, {{1047, 6}}}, {11, kEnd, 0, 0}}},
                             TimelineCase{"SilentPartFirst",
                                          {{1, kSilence, 7, 1, {{0, 7}, {65, 13}}},
                                           {8, tone(65), 13, 0},
                                           {20, kNone, 1, 0},
                                           {21, kEnd, 0, 0}}},
                             TimelineCase{"TonesBackToBack",
                                          {{1, tone(2093), 300, 1, {{2093, 300}, {523, 300}}},
                                           {300, kNone, 1, 1},
                                           {301, tone(523), 300, 0},
                                           {601, kEnd, 0, 0}}},
                             TimelineCase{"OneTickParts",
                                          {{1, tone(1047), 1, 1, {{1047, 1}, {0, 1}, {65, 1}}},
                                           {2, kSilence, 1, 1},
                                           {3, tone(65), 1, 0},
                                           {4, kEnd, 0, 0}}},
                             // Parts queued while the sound plays follow on with no gap; once it
                             // has stopped, new parts start it anew on their own tick.
                             TimelineCase{"LaterPartsFollowOnOrStartAnew",
                                          {{1, tone(1047), 262, 0, kQuarterC},
                                           {100, kNone, 163, 1, kQuarterD},
                                           {263, kSilence, 37, 1},
                                           {300, tone(1175), 262, 0},
                                           {562, kSilence, 37, 0},
                                           {599, kEnd, 0, 0},
                                           {1001, tone(1319), 262, 0, kQuarterE},
                                           {1263, kSilence, 37, 0},
                                           {1300, kEnd, 0, 0}}},
                             // Clearing drops the part playing and every queued one at once: no
                             // switch of its own (cutting the tone is the player's), nothing after.
                             TimelineCase{"ClearStopsEverything",
                                          {{1, tone(1047), 262, 1, {{1047, 262}, {1175, 262}}},
                                           {150, kNone, 0, 0, {}, true},
                                           {400, kNone, 0, 0},
                                           {401, tone(1175), 262, 0, kQuarterD}}}),
                         [](const ::testing::TestParamInfo<TimelineCase>& info) {
                           return std::string(info.param.name);
                         });

// The farewell tune through the queue alone: the switches give back its 28
// parts, and the foreground wait is reached 1,011 ticks after the start.
TEST(TuneQueue, ApplicationTuneSwitchesAndForegroundTick) {
  TuneQueue queue;
  for (const TunePart& part : testing::applicationTuneParts()) queue.push(part);
  queue.watchForeground();
  EXPECT_FALSE(queue.foregroundReached());
  ASSERT_TRUE(queue.start(1));

  struct Change {
    Tick at;
    ToneSwitch change;
  };
  std::vector<Change> changes;
  Tick reached = 0;
  for (Tick t = 1; t <= 2000; ++t) {
    const ToneSwitch change = queue.tick(t);
    if (change.changes()) changes.push_back({t, change});
    if (reached == 0 && queue.foregroundReached()) reached = t;
  }
  EXPECT_EQ(reached, 1u + 1011u);
  ASSERT_EQ(changes.size(), 29u);
  EXPECT_EQ(changes.back().at, 1u + 1094u);
  EXPECT_EQ(changes.back().change, kEnd);
  std::vector<TunePart> parts;
  for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
    parts.push_back({changes[i].change.frequency,
                     static_cast<std::uint16_t>(changes[i + 1].at - changes[i].at)});
    EXPECT_EQ(changes[i].change.kind,
              parts.back().isTone() ? ToneSwitch::Kind::tone : ToneSwitch::Kind::silence);
  }
  EXPECT_EQ(parts, testing::applicationTuneParts());
}

// The wait's condition: at most one tone queued and at most one tick left.
// Once met on a tick it stays reached until the next watch, so a program
// thread that wakes after more parts were queued still goes on.
TEST(TuneQueue, ForegroundReachedStaysUntilTheNextWatch) {
  TuneQueue queue;
  for (const TunePart& part : kQuarterC) queue.push(part);
  queue.watchForeground();
  EXPECT_TRUE(queue.foregroundReached()) << "one tone queued, nothing playing";
  for (const TunePart& part : kQuarterD) queue.push(part);
  EXPECT_FALSE(queue.foregroundReached()) << "two tones queued";

  queue.start(1);
  queue.tick(1);
  EXPECT_EQ(queue.queuedTones(), 1);
  EXPECT_FALSE(queue.foregroundReached()) << "262 ticks left";
  for (Tick t = 2; t < 262; ++t) queue.tick(t);
  EXPECT_FALSE(queue.foregroundReached()) << "2 ticks left";
  queue.tick(262);
  EXPECT_TRUE(queue.foregroundReached()) << "1 tick left";

  for (const TunePart& part : kQuarterE) queue.push(part);
  queue.tick(263);
  EXPECT_EQ(queue.queuedTones(), 2);
  EXPECT_TRUE(queue.foregroundReached()) << "met on tick 262";
  queue.watchForeground();
  EXPECT_FALSE(queue.foregroundReached());
}

// 38 parts fill the queue; the first one starting makes room for one more.
// start() needs parts and an idle sound, and ticks before its first tick
// change nothing.
TEST(TuneQueue, CapacityAndStart) {
  TuneQueue queue;
  EXPECT_FALSE(queue.start(1)) << "nothing queued";
  EXPECT_EQ(queue.tick(1), kNone);
  for (std::size_t i = 0; i < TuneQueue::capacity; ++i) {
    EXPECT_FALSE(queue.full()) << i << " parts";
    queue.push({1047, 2});
  }
  EXPECT_TRUE(queue.full());
  EXPECT_EQ(queue.queuedTones(), 38);

  EXPECT_TRUE(queue.start(5));
  EXPECT_FALSE(queue.start(6)) << "already sounding";
  EXPECT_EQ(queue.due(), 5u);
  EXPECT_EQ(queue.tick(4), kNone) << "before the first tick";
  EXPECT_EQ(queue.ticksLeft(), 0u);
  EXPECT_TRUE(queue.full());
  EXPECT_EQ(queue.tick(5), tone(1047));
  EXPECT_FALSE(queue.full());
  queue.push({0, 2});
  EXPECT_TRUE(queue.full());
  EXPECT_EQ(queue.queuedTones(), 37) << "a silent part is no tone";
}

}  // namespace
}  // namespace crform
