// The two key sources of the program: the terminal's (over a
// pseudo-terminal, with the real decoder) and a redirected standard input's
// (over a pipe).

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <string_view>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/signals/signals.hpp"
#include "platform/terminal/stdin_key_source.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "platform/terminal/terminal_view.hpp"
#include "platform/terminal/tty_key_source.hpp"
#include "tests/pipe.hpp"
#include "tests/pty_pair.hpp"

namespace crform {
namespace {

using platform::StdinKeySource;
using platform::TerminalSession;
using platform::TtyKeySource;
using testing::PtyPair;

class FakeView : public platform::TerminalView {
 public:
  bool redrawAfterSignals() override { return false; }
  bool showsScreen() const override { return visible; }
  bool visible = true;
};

struct TtyKeys : ::testing::Test {
  PtyPair pty;
  TerminalSession session{pty.slave, false};
  FakeView view;
  void SetUp() override { ASSERT_TRUE(session.enterRawMode()); }
};

TEST_F(TtyKeys, DecodesWhatTheTerminalSends) {
  TtyKeySource keys(session, &view);
  EXPECT_FALSE(keys.keyWaiting());
  pty.type("a\x1b[A\x03\r");
  EXPECT_EQ(keys.nextKey(), Key::character('a'));
  EXPECT_EQ(keys.nextKey(), Key::extended(scan::up));
  EXPECT_EQ(keys.nextKey(), Key::character(3));
  EXPECT_EQ(keys.nextKey(), Key::character(13));
  // A lone Esc is the Esc key once its short wait is over.
  pty.type("\x1b");
  EXPECT_EQ(keys.nextKey(), Key::character(27));
  EXPECT_FALSE(keys.interrupted());
}

TEST_F(TtyKeys, KeyWaitingAndAwaitKeySeeTypedKeys) {
  TtyKeySource keys(session, &view);
  pty.type("q");
  ASSERT_TRUE(pty.slaveReadable());
  EXPECT_TRUE(keys.keyWaiting());
  keys.awaitKey(60000);  // returns at once: a key is there
  EXPECT_EQ(keys.nextKey(), Key::character('q'));
  EXPECT_FALSE(keys.keyWaiting());
}

TEST_F(TtyKeys, DiscardTypeAheadDropsReadAndUnreadKeys) {
  TtyKeySource keys(session, &view);
  pty.type("ab");
  ASSERT_TRUE(pty.slaveReadable());
  ASSERT_TRUE(keys.keyWaiting());  // read and decoded
  pty.type("cd");
  ASSERT_TRUE(pty.slaveReadable());  // still in the terminal's queue
  keys.discardTypeAhead();
  EXPECT_FALSE(keys.keyWaiting());
  pty.type("k");
  EXPECT_EQ(keys.nextKey(), Key::character('k'));
}

// Typed while the terminal is too small to show the screen: kept, in
// order, for the screen once it shows again; none delivered meanwhile.
TEST_F(TtyKeys, KeysTypedWhileTheScreenCannotBeSeenAreKeptForIt) {
  TtyKeySource keys(session, &view);
  view.visible = false;
  pty.type("x\x1b[A");
  ASSERT_TRUE(pty.slaveReadable());
  EXPECT_FALSE(keys.keyWaiting());
  keys.awaitKey(10);
  EXPECT_FALSE(keys.keyWaiting()) << "a key delivered while the screen cannot be seen";
  view.visible = true;  // the terminal is large enough again
  EXPECT_TRUE(keys.keyWaiting());
  EXPECT_EQ(keys.nextKey(), Key::character('x'));
  EXPECT_EQ(keys.nextKey(), Key::extended(scan::up));
  pty.type("y");
  EXPECT_EQ(keys.nextKey(), Key::character('y'));
}

// Past kHeldWhileHidden keys kept, the rest waits unread in the terminal's
// queue, and comes after them.
TEST_F(TtyKeys, KeysKeptWhileTheScreenCannotBeSeenAreBounded) {
  TtyKeySource keys(session, &view);
  view.visible = false;
  const std::string held(platform::kHeldWhileHidden, 'a');
  for (std::size_t at = 0; at < held.size(); at += 512) {
    pty.type(std::string_view(held).substr(at, 512));
    ASSERT_TRUE(pty.slaveReadable());
    while (pty.slaveReadable(0)) EXPECT_FALSE(keys.keyWaiting());
  }
  pty.type("bc");
  ASSERT_TRUE(pty.slaveReadable());
  EXPECT_FALSE(keys.keyWaiting());
  EXPECT_TRUE(pty.slaveReadable(0)) << "read past the bound";
  view.visible = true;
  for (std::size_t i = 0; i < held.size(); ++i) ASSERT_EQ(keys.nextKey(), Key::character('a')) << i;
  EXPECT_EQ(keys.nextKey(), Key::character('b'));
  EXPECT_EQ(keys.nextKey(), Key::character('c'));
}

TEST_F(TtyKeys, TerminalGoneInterrupts) {
  TtyKeySource keys(session, &view);
  pty.closeMaster();  // the terminal emulator went away: reads fail with EIO
  EXPECT_EQ(keys.nextKey(), std::nullopt);
  EXPECT_TRUE(keys.interrupted());
}

// Signals are handled by the program's handlers, so these run in a child.
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// A resize, a going on after a stop, and both at once, while a key is
// awaited: each time the real display draws the screen again whole, once
// (the plain ANSI clear starts each full frame); a stop request then ends
// the wait.
TEST_F(TtyKeys, ResizeAndContinueRedrawOnceAndStopInterruptsWhileWaiting) {
  const winsize size{25, 80, 0, 0};
  ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &size), 0);
  const int result = inChild([&] {
    platform::signals::install();
    platform::TerminalDisplay display(session, platform::TerminalCapabilities::ansi(),
                                      platform::GlyphSet::unicode());
    Frame frame;
    frame.cells[0].character = 'A';
    display.show(frame);
    TtyKeySource keys(session, &display);
    ::raise(SIGWINCH);
    keys.awaitKey(100);  // the wake pipe is readable already: the resize is handled
    if (keys.interrupted()) return 2;
    ::raise(SIGCONT);  // going on after a stop: the terminal's content is unknown
    keys.awaitKey(100);
    ::raise(SIGWINCH);
    ::raise(SIGCONT);
    keys.awaitKey(100);
    display.show(frame);  // nothing changed since: nothing to send
    ::raise(SIGTERM);
    if (!keys.interrupted()) return 3;
    if (keys.nextKey().has_value()) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(count(pty.output(), "\x1b[H\x1b[2J"), 4u) << "the first frame and three redraws";
}

// A wait without a time: as long as a key takes, a lone Esc's short wait
// included; a stop request ends it too.
TEST_F(TtyKeys, AwaitKeyWithoutATimeWaitsForTheKey) {
  TtyKeySource keys(session, &view);
  pty.type("\x1b");
  ASSERT_TRUE(pty.slaveReadable());
  keys.awaitKey(-1);
  ASSERT_TRUE(keys.keyWaiting()) << "the wait ended before the Esc key";
  EXPECT_EQ(keys.nextKey(), Key::character(27));
  const int result = inChild([&] {
    platform::signals::install();
    TtyKeySource child(session, &view);
    ::raise(SIGTERM);
    child.awaitKey(-1);
    return child.interrupted() ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
}

// ---------------------------------------------------------------------------

using testing::Pipe;

TEST(StdinKeySource, EachByteIsACharacterKeyUntilTheEnd) {
  Pipe in;
  StdinKeySource keys(in.read);
  EXPECT_FALSE(keys.keyWaiting()) << "nothing written yet";
  in.put(std::string("a\0\x1b[A\xff\r", 7));
  EXPECT_TRUE(keys.keyWaiting());
  // Byte 0 is dropped; an escape sequence is no key, just its bytes.
  for (int b : {0x61, 0x1B, 0x5B, 0x41, 0xFF, 0x0D}) {
    EXPECT_EQ(keys.nextKey(), Key::character(static_cast<std::uint8_t>(b)));
  }
  in.put("z");
  keys.awaitKey(60000);
  keys.discardTypeAhead();  // the input's bytes are not type-ahead
  EXPECT_EQ(keys.nextKey(), Key::character('z'));
  in.closeWrite();
  EXPECT_EQ(keys.nextKey(), std::nullopt);
  EXPECT_FALSE(keys.interrupted()) << "the end of the input is no interruption";
  EXPECT_TRUE(keys.keyWaiting()) << "the end can be read at once";
}

TEST(StdinKeySource, OnlyZeroBytesLeaveNoKey) {
  Pipe in;
  StdinKeySource keys(in.read);
  in.put(std::string(3, '\0'));
  in.closeWrite();
  EXPECT_EQ(keys.nextKey(), std::nullopt);
}

}  // namespace
}  // namespace crform
