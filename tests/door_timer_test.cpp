// The door's time left and idle limit on a fake clock: when each warning
// and each end comes, what a key changes, and what the timed key source
// shows and reports around a key source that waits on that clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/door/door_timer.hpp"

namespace crform {
namespace {

using platform::door::DoorLimit;
using platform::door::DoorTimedKeys;
using platform::door::DoorTimer;
using platform::door::endText;
using platform::door::warningText;

constexpr std::int64_t kMinute = 60'000;

TEST(DoorTimer, WarnsAMinuteBeforeEachLimitOnceAndEndsAtIt) {
  // 10 minutes on the board, 5 idle, from t = 1000.
  struct Step {
    std::int64_t at;
    bool key;  // the caller presses a key at this moment
    std::optional<DoorLimit> warning, expired;
  };
  const std::vector<Step> steps = {
      {1000, false, std::nullopt, std::nullopt},
      {1000 + 4 * kMinute - 1, false, std::nullopt, std::nullopt},
      {1000 + 4 * kMinute, false, DoorLimit::idle, std::nullopt},
      {1000 + 4 * kMinute + 10, false, std::nullopt, std::nullopt},  // given once
      {1000 + 4 * kMinute + 20, true, std::nullopt, std::nullopt},   // a key: idle anew
      {1000 + 8 * kMinute + 19, false, std::nullopt, std::nullopt},
      {1000 + 8 * kMinute + 20, false, DoorLimit::idle, std::nullopt},
      {1000 + 8 * kMinute + 30, true, std::nullopt, std::nullopt},
      {1000 + 9 * kMinute, false, DoorLimit::timeLeft, std::nullopt},
      {1000 + 10 * kMinute - 1, false, std::nullopt, std::nullopt},
      {1000 + 10 * kMinute, false, std::nullopt, DoorLimit::timeLeft},
  };
  DoorTimer timer(1000, 10 * kMinute, 5 * kMinute);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    if (step.key) timer.keyPressed(step.at);
    EXPECT_EQ(timer.takeWarning(step.at), step.warning);
    EXPECT_EQ(timer.expired(step.at), step.expired);
  }
}

TEST(DoorTimer, NextDueIsTheNearestWarningOrEnd) {
  DoorTimer timer(0, 3 * kMinute, 5 * kMinute);
  EXPECT_EQ(timer.nextDue(0), 2 * kMinute);  // the time left's warning
  EXPECT_EQ(timer.takeWarning(2 * kMinute), DoorLimit::timeLeft);
  EXPECT_EQ(timer.nextDue(2 * kMinute), 3 * kMinute);  // its end; idle warns at 4
  EXPECT_EQ(timer.expired(3 * kMinute), DoorLimit::timeLeft);
  // Both out at once: the time left is the reason.
  DoorTimer both(0, kMinute, kMinute);
  EXPECT_EQ(both.takeWarning(kMinute / 2), DoorLimit::timeLeft);
  EXPECT_EQ(both.takeWarning(kMinute / 2), DoorLimit::idle);
  EXPECT_EQ(both.expired(kMinute), DoorLimit::timeLeft);
  // No time at all: over at the start.
  EXPECT_EQ(DoorTimer(5, 0, kMinute).expired(5), DoorLimit::timeLeft);
}

// A limit of a minute or two is warned of half way, with the seconds it
// leaves: warned a minute before, --idle 1 would warn at the start and again
// right after every key.
TEST(DoorTimer, AShortLimitIsWarnedOfHalfWay) {
  DoorTimer timer(0, 60 * kMinute, kMinute);
  EXPECT_EQ(timer.takeWarning(0), std::nullopt);
  EXPECT_EQ(timer.nextDue(0), kMinute / 2);
  EXPECT_EQ(timer.takeWarning(kMinute / 2), DoorLimit::idle);
  EXPECT_EQ(timer.warningLine(DoorLimit::idle),
            "No key for a while: the door closes in 30 seconds unless you press one.");
  timer.keyPressed(kMinute / 2 + 10);
  EXPECT_EQ(timer.takeWarning(kMinute / 2 + 10), std::nullopt) << "not again at once";
  EXPECT_EQ(timer.takeWarning(kMinute + 10), DoorLimit::idle);
  // Ninety seconds on the board: warned 45 seconds before.
  DoorTimer shortStay(0, 3 * kMinute / 2, 5 * kMinute);
  EXPECT_EQ(shortStay.nextDue(0), 3 * kMinute / 4);
  EXPECT_EQ(shortStay.warningLine(DoorLimit::timeLeft),
            "Your time on the board is almost up: the door closes in 45 seconds.");
  // Long limits keep the minute.
  EXPECT_EQ(DoorTimer(0, 10 * kMinute, 5 * kMinute).warningLine(DoorLimit::idle),
            warningText(DoorLimit::idle));
  // A minute of another length (the tests' short minutes): the same seconds.
  EXPECT_EQ(DoorTimer(0, 60 * 500, 500, 500).warningLine(DoorLimit::idle),
            warningText(DoorLimit::idle, 30));
}

// Keys that arrive at set times on a fake clock; a wait moves the clock on.
class ClockedKeys : public KeySource {
 public:
  std::int64_t now = 0;
  std::deque<std::pair<std::int64_t, Key>> arrivals;

  std::optional<Key> nextKey() override {
    if (arrivals.empty()) return std::nullopt;
    if (arrivals.front().first > now) now = arrivals.front().first;
    const Key key = arrivals.front().second;
    arrivals.pop_front();
    return key;
  }
  bool keyWaiting() override { return !arrivals.empty() && arrivals.front().first <= now; }
  void discardTypeAhead() override {}
  void awaitKey(int milliseconds) override {
    const std::int64_t until = now + milliseconds;
    now = !arrivals.empty() && arrivals.front().first < until ? arrivals.front().first : until;
  }
};

TEST(DoorTimedKeys, ShowsTheWarningTakesItOffAtAKeyAndEndsWithTheReason) {
  ClockedKeys keys;
  keys.arrivals = {{4 * kMinute + 500, Key::character('a')}};
  std::vector<std::pair<std::int64_t, std::optional<std::string>>> notices;
  DoorTimedKeys timed(
      keys, DoorTimer(0, 60 * kMinute, 5 * kMinute),
      [&](const std::optional<std::string>& text) { notices.emplace_back(keys.now, text); },
      [&] { return keys.now; });
  const std::optional<Key> first = timed.nextKey();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code, 'a');
  // Warned at 4 minutes, taken off with the key.
  ASSERT_EQ(notices.size(), 2U);
  EXPECT_EQ(notices[0], (std::pair<std::int64_t, std::optional<std::string>>{
                            4 * kMinute, warningText(DoorLimit::idle)}));
  EXPECT_EQ(notices[1].second, std::nullopt);
  EXPECT_FALSE(timed.interrupted());
  // No more keys: warned again 4 minutes after it, ended at 5.
  EXPECT_EQ(timed.nextKey(), std::nullopt);
  EXPECT_TRUE(timed.interrupted());
  EXPECT_EQ(timed.ended(), DoorLimit::idle);
  ASSERT_EQ(notices.size(), 4U);
  EXPECT_EQ(notices[2], (std::pair<std::int64_t, std::optional<std::string>>{
                            8 * kMinute + 500, warningText(DoorLimit::idle)}));
  EXPECT_EQ(notices[3], (std::pair<std::int64_t, std::optional<std::string>>{
                            9 * kMinute + 500, endText(DoorLimit::idle)}));
  EXPECT_FALSE(timed.keyWaiting());
}

// A wait with no time of its own (a poll loop with nothing else to do) is
// still woken by the warning and ended by the limit.
TEST(DoorTimedKeys, AWaitWithoutATimeEndsAtTheLimit) {
  ClockedKeys keys;
  std::vector<std::pair<std::int64_t, std::optional<std::string>>> notices;
  DoorTimedKeys timed(
      keys, DoorTimer(0, 60 * kMinute, 5 * kMinute),
      [&](const std::optional<std::string>& text) { notices.emplace_back(keys.now, text); },
      [&] { return keys.now; });
  timed.awaitKey(-1);
  EXPECT_EQ(timed.ended(), DoorLimit::idle);
  EXPECT_TRUE(timed.interrupted());
  EXPECT_EQ(notices, (std::vector<std::pair<std::int64_t, std::optional<std::string>>>{
                         {4 * kMinute, warningText(DoorLimit::idle)},
                         {5 * kMinute, endText(DoorLimit::idle)}}));
}

TEST(DoorTimedKeys, TheTimeLeftEndsAWaitThatKeysKeepGoing) {
  ClockedKeys keys;
  for (int i = 1; i <= 20; ++i) keys.arrivals.emplace_back(i * 10'000, Key::character('k'));
  std::vector<std::optional<std::string>> notices;
  DoorTimedKeys timed(
      keys, DoorTimer(0, 2 * kMinute, 5 * kMinute),
      [&](const std::optional<std::string>& text) { notices.push_back(text); },
      [&] { return keys.now; });
  int got = 0;
  while (timed.nextKey()) ++got;
  EXPECT_EQ(got, 11);  // up to 110 s; the one at 120 s comes as time runs out
  EXPECT_EQ(timed.ended(), DoorLimit::timeLeft);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), warningText(DoorLimit::timeLeft));
  EXPECT_EQ(notices.back(), endText(DoorLimit::timeLeft));
}

}  // namespace
}  // namespace crform
