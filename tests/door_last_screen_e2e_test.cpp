// The door's last screen stays until the caller has read it: the real door,
// the caller played on a socket pair. For each way out that leaves a screen
// to read (the farewell, the idle end, the time up, the refused terminal)
// the line that asks for a key shows, the door is still there, waiting for
// it (seen in the poll it sits in), and it ends at once on a key, at once on
// a hang-up, and by itself at the hold's limit. An error report has its
// own key wait, and nothing after it. The log (--log) tells which of the
// three ended the hold.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <sys/wait.h>

#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/process_watch.hpp"

namespace crform {
namespace {

using testing::Caller;
using testing::DoorRun;
using testing::DoorSetup;

constexpr const char* kHoldLine = "Press a key to return to the board.";
constexpr const char* kFarewell = "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!";
constexpr const char* kNeedsAnsi = "\r\nThis application needs an ANSI terminal.\r\n";

bool showsTitle(const Caller& c) {
  return c.shows("Press Any Key");
}

// Past the title and the menu with an answer that is not 1: the farewell.
void toFarewell(Caller& caller) {
  ASSERT_TRUE(caller.waitFor(showsTitle));
  caller.type("x2\r");
}

// Into the form, one answer typed, then no key.
void intoTheForm(Caller& caller) {
  ASSERT_TRUE(caller.waitFor(showsTitle));
  caller.type("x1\rJohnny\r");
}

void nothing(Caller&) {}

struct WayOut {
  const char* name;
  int minutesLeft;
  int emulation;  // the drop file's: 0 ASCII, 1 ANSI
  std::vector<std::string> options;
  const char* minuteMs;  // CRFORM_DOOR_TEST_MINUTE_MS
  std::int64_t holdMs;   // how long the hold lasts on that minute
  std::function<void(Caller&)> reach;
  const char* above;  // the line over the hold's, or null
  const char* stays;  // a text of the last screen that is still shown, or null
};

enum class Ending { key, hangUp, limit };

const char* nameOf(Ending e) {
  switch (e) {
    case Ending::key: return "key";
    case Ending::hangUp: return "hang-up";
    case Ending::limit: return "limit";
  }
  return "";
}

const std::vector<WayOut>& waysOut() {
  static const std::vector<WayOut> ways = {
      {"farewell", 60, 1, {}, "1500", 1500, toFarewell, nullptr, kFarewell},
      {"idle end",
       60,
       1,
       {"--idle", "1"},
       "1500",
       1500,
       intoTheForm,
       "No key for too long: the door has closed.",
       "What Is Your Handle: Johnny"},
      // The time left is over: the hold is its least, a sixth of a minute.
      {"time up",
       1,
       1,
       {},
       "3000",
       500,
       intoTheForm,
       "Your time on the board is up: the door has closed.",
       "What Is Your Handle: Johnny"},
      {"refused terminal", 60, 0, {}, "1500", 1500, nothing, nullptr, nullptr},
  };
  return ways;
}

// The hold's line where the caller reads it: on the bottom row of an ANSI
// screen, under the plain message of a refused terminal.
bool holdShown(const WayOut& way, const Caller& c) {
  if (way.emulation == 0) return c.received() == std::string(kNeedsAnsi) + kHoldLine;
  return c.row(25) == kHoldLine;
}

int exitStatus(const std::optional<int>& status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

class DoorLastScreenOf : public ::testing::TestWithParam<std::tuple<std::size_t, Ending>> {};

TEST_P(DoorLastScreenOf, StaysUntilAKeyAHangUpOrItsLimit) {
  SKIP_WITHOUT_THE_DOOR();
  const WayOut& way = waysOut()[std::get<0>(GetParam())];
  const Ending ending = std::get<1>(GetParam());
  {
    {
      testing::TemporaryDirectory logs;
      const std::string log = logs.at("door.log");
      testing::Door32Sys drop{.handle = -1,
                              .timeLeft = std::to_string(way.minutesLeft),
                              .emulation = std::to_string(way.emulation)};
      std::vector<std::string> options = way.options;
      options.insert(options.end(), {"--log", log});
      DoorSetup setup{.program = CRFORM_BINARY,
                      .dropFile =
                          [drop](int socket) mutable {
                            drop.handle = socket;
                            return std::optional(drop.text());
                          },
                      .dropFileApart = true,
                      .options = options,
                      .variables = {{"CRFORM_DOOR_TEST_MINUTE_MS", way.minuteMs}}};
      DoorRun door(testing::Transport::socketPair, setup);
      ASSERT_TRUE(door.started());
      Caller& caller = door.caller();
      way.reach(caller);
      ASSERT_TRUE(caller.waitFor([&](const Caller& c) { return holdShown(way, c); }))
          << caller.screenText() << "log:\n"
          << logs.bytes("door.log").value_or("");
      if (way.above != nullptr) {
        EXPECT_EQ(caller.row(24), way.above);
      }
      if (way.stays != nullptr) {
        EXPECT_TRUE(caller.shows(way.stays)) << caller.screenText();
      }
      // Still there, in a wait for the key that lasts most of the hold.
      EXPECT_TRUE(testing::pollUntil([&] {
        return testing::waitsLongerThan(door.pid(), way.holdMs / 3);
      })) << "last seen waiting for "
          << testing::pollTimeoutOf(door.pid()).value_or(-2) << " ms";
      const char* endedBy = "";
      switch (ending) {
        case Ending::key:
          caller.type("x");
          endedBy = "until a key";
          break;
        case Ending::hangUp:
          caller.hangUp();
          endedBy = "until a hang-up";
          break;
        case Ending::limit: endedBy = "until the limit"; break;
      }
      EXPECT_EQ(exitStatus(door.program().end(std::chrono::seconds(10))), 0);
      EXPECT_TRUE(door.files().empty());
      const std::string logged = logs.bytes("door.log").value_or("");
      EXPECT_NE(logged.find(std::string("last screen held ")), std::string::npos) << logged;
      EXPECT_NE(logged.find(endedBy), std::string::npos) << logged;
      if (ending != Ending::hangUp) {
        // The line given back after the hold: autowrap on, the cursor shown.
        EXPECT_TRUE(caller.waitForEnd());
        if (way.emulation != 0) {
          EXPECT_TRUE(caller.received().ends_with("\x1b[?7h\x1b[?25h"))
              << testing::visibleBytes(caller.received().substr(caller.received().size() - 40));
          EXPECT_EQ(caller.row(25), kHoldLine);
        } else {
          EXPECT_EQ(caller.received(), std::string(kNeedsAnsi) + kHoldLine + "\r\n");
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WaysOut, DoorLastScreenOf,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 4),
                                            ::testing::Values(Ending::key, Ending::hangUp,
                                                              Ending::limit)),
                         [](const auto& info) {
                           std::string name = std::string(waysOut()[std::get<0>(info.param)].name) +
                                              "_" + nameOf(std::get<1>(info.param));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Keys typed before the last screen showed (the caller pressing on during
// the farewell's tune) do not end the hold: they were meant for the screen
// before it.
TEST(DoorLastScreen, KeysTypedAheadDoNotSkipIt) {
  SKIP_WITHOUT_THE_DOOR();
  DoorRun door(testing::Transport::socketPair, {.program = CRFORM_BINARY, .dropFileApart = true});
  Caller& caller = door.caller();
  ASSERT_TRUE(caller.waitFor(showsTitle));
  caller.type("x");
  ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows("Where To:"); }));
  caller.type("2\r");
  // The screen cleared for the tune (1.7 s before the farewell's texts):
  // keys typed now are typed ahead of the last screen.
  ASSERT_TRUE(caller.waitFor([](const Caller& c) {
    return c.screenText().find_first_not_of(" \n") == std::string::npos;
  }));
  caller.type("  \r");
  ASSERT_TRUE(caller.waitFor(testing::atLastScreen)) << caller.screenText();
  EXPECT_TRUE(caller.shows(kFarewell));
  EXPECT_TRUE(testing::pollUntil([&] { return testing::waitsLongerThan(door.pid(), 30000); }))
      << "the keys typed ahead ended the hold";
  EXPECT_TRUE(door.program().running());
  caller.type("x");
  EXPECT_EQ(exitStatus(door.program().end(std::chrono::seconds(10))), 0);
}

// An error report waits for its key itself ("Hit any key to return to
// system"): after that key the door ends, with no second wait and no hold
// line.
TEST(DoorLastScreen, AnErrorReportWaitsOnceWithItsOwnLine) {
  SKIP_WITHOUT_THE_DOOR();
  DoorRun door(testing::Transport::socketPair, {.program = CRFORM_BINARY, .dropFileApart = true});
  Caller& caller = door.caller();
  ASSERT_TRUE(caller.waitFor(showsTitle));
  // A handle that names no plain file: error 64 at the review.
  caller.type("x1\ra\\b\rJohn Doe\r5551234567\r5557654321\r1 Main St\rTown\rST\r12345\r30\r");
  ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows("Correct [Y/n] :"); }))
      << caller.screenText();
  caller.type("Y\r");
  ASSERT_TRUE(caller.waitFor([](const Caller& c) {
    return c.shows("Hit any key to return to system");
  })) << caller.screenText();
  EXPECT_TRUE(caller.shows("Bad file name"));
  ASSERT_TRUE(testing::pollUntil([&] { return testing::waitsLongerThan(door.pid(), 10000); }));
  caller.type("x");
  EXPECT_TRUE(caller.waitForEnd(std::chrono::seconds(5))) << "a second wait after the report";
  EXPECT_EQ(caller.received().find(kHoldLine), std::string::npos);
  EXPECT_EQ(exitStatus(door.program().end()), 0);
}

}  // namespace
}  // namespace crform
