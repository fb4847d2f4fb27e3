// The key poll: what a caller polling for a key gets for each kind of key.

#include <gtest/gtest.h>

#include <string>

#include "tests/console_fixture.hpp"

namespace crform {
namespace {

using testing::TestConsole;

TEST(KeyPoll, KeysAsTexts) {
  struct Case {
    const char* name;
    std::vector<Key> typed;
    std::vector<std::string> polls;
  };
  const Case cases[] = {
      {"nothing typed", {}, {""}},
      {"a letter", {Key::character('a')}, {"a", ""}},
      {"F1", {Key::extended(59)}, {std::string("\0;", 2)}},
      {"Ctrl-C is a key", {Key::character(3)}, {"\x03"}},
      {"Ctrl-Break alone", {Key::ctrlBreak()}, {""}},
      {"Ctrl-Break skipped to the next key", {Key::ctrlBreak(), Key::character('z')}, {"z", ""}},
      {"unreported extended key then a letter",
       {Key::extended(scan::ctrlUp), Key::character('b')},
       {"", "b", ""}},
      {"Alt-F12 and Ctrl-PgUp",
       {Key::extended(scan::altF12), Key::extended(scan::ctrlPageUp)},
       {std::string("\0\x8c", 2), std::string("\0\x84", 2)}},
      {"oldest first", {Key::character('1'), Key::character('2')}, {"1", "2", ""}},
      {"253 is no key, the next key comes next",
       {Key::character(253), Key::character('a')},
       {"", "a", ""}},
      {"224 and 240 are characters (not an enhanced keyboard)",
       {Key::character(224), Key::character(240)},
       {"\xe0", "\xf0"}},
  };
  for (const Case& c : cases) {
    TestConsole t;
    for (Key k : c.typed) t.keys.press(k);
    for (const std::string& expected : c.polls) {
      EXPECT_EQ(t.console->keyboard.pollKey(), expected) << c.name;
    }
  }
}

// A loop that only polls waits for the key from its second empty poll on,
// for as long as it takes; one that changes the screen between its polls
// waits only a moment, so it goes on doing so. A key ends the run of empty
// polls.
TEST(KeyPoll, EmptyPollsInARowWaitForTheKey) {
  TestConsole t;
  Keyboard& keyboard = t.console->keyboard;
  const std::vector<int>& waits = t.keys.waits;
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_EQ(waits, (std::vector<int>{}));
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_EQ(waits, (std::vector<int>{-1, -1}));
  t.console->screen.printLine("*");
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_EQ(waits, (std::vector<int>{-1, -1, 10}));
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_EQ(waits, (std::vector<int>{-1, -1, 10, -1}));
  t.keys.press(Key::character('a'));
  EXPECT_EQ(keyboard.pollKey(), "a");
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_EQ(waits.size(), 4U) << "the first empty poll after a key waits for nothing";
}

TEST(KeyPoll, RedirectedInputWaitsForBytesAndItsEndIsANormalEnd) {
  TestConsole t;
  t.streams.stdinConsole = false;
  t.build();
  t.keys.type("\x01q");
  std::string got;
  const int code = t.run([&] {
    for (;;) got += t.console->keyboard.pollKey();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, "\x01q");
  EXPECT_EQ(t.console->endPath.endReason().kind, EndReason::Kind::none);
}

TEST(KeyPoll, ScanCodesTheConsoleReports) {
  for (int s = 0; s < 256; ++s) {
    const bool reported = s == 3 || s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) ||
                          (s >= 44 && s <= 50) || (s >= 59 && s <= 68) || s == 71 || s == 72 ||
                          s == 73 || s == 75 || s == 77 || (s >= 79 && s <= 83) ||
                          (s >= 84 && s <= 140);
    EXPECT_EQ(isReportedScanCode(static_cast<std::uint8_t>(s)), reported) << s;
  }
}

}  // namespace
}  // namespace crform
