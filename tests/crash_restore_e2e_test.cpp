// The real program killed by a signal that ends a process (a crash, or one
// that nothing handles otherwise), on a pseudo-terminal of the test's own:
// the terminal comes back whole, its settings and the bytes that switch
// off what the program switched on, also when the terminal takes no bytes
// at that moment (its reader has stopped, a screenful is queued) and when
// the program dies of a stack overflow.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/door_caller.hpp"  // visibleBytes
#include "tests/door_host.hpp"
#include "tests/e2e_common.hpp"
#include "tests/program_run.hpp"
#include "tests/pty_pair.hpp"
#include "tests/stalled_terminal.hpp"
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

using e2e::kBinary;
using testing::PtyPair;
using testing::sameSettings;
using testing::settingsOf;

// kitty in its own window, as it answers the start query: its name, its
// cursor style. The program then switches its keyboard mode on (CSI > 1 u)
// besides the cursor keys' application mode (DECCKM, CSI ? 1 h).
const char* const kKittyAnswer = "\x1bP>|kitty(0.26.5)\x1b\\\x1bP1$r1 q\x1b\\\x1b[?62;c";

// Where the program runs: the local terminal (kitty), or a door whose BBS
// hands it the caller on a pty as standard input and output (DOOR32.SYS,
// comm type 0).
enum class Line { local, door };

struct LineSetup {
  std::vector<std::string> command;
  testing::Variables variables;
  std::string question, answer;  // what the program asks at start, and the answer
  std::string switchedOn;        // a mode the program switches on after the title
  std::string restoreEnd;        // the end of the restore bytes
};

LineSetup setupFor(Line line) {
  if (line == Line::local) {
    return {.command = {kBinary},
            .variables = {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}},
            .question = "\x1b[c",
            .answer = kKittyAnswer,
            .switchedOn = "\x1b[>1u",
            // DECCKM off, the cursor shown, the keyboard mode off.
            .restoreEnd = "\x1b[?1l\x1b[?25h\x1b[<u"};
  }
  // The screen check's question, a client of 80x25; the door switches
  // autowrap off for its run.
  return {.command = {kBinary, "--door", "DOOR32.SYS"},
          .variables = {},
          .question = "\x1b[6n",
          .answer = "\x1b[25;80R",
          .switchedOn = "\x1b[?7l",
          .restoreEnd = "\x1b[?7h\x1b[?25h"};
}

// A directory of the test's own, for the drop file.
std::filesystem::path scratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "crform-crash-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
  return pattern;
}

struct CrashCase {
  const char* name;
  int signal;
  Line line = Line::local;
};

void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << c.name;
}

class CrashOnAStalledTerminal : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashOnAStalledTerminal, TheRestoreBytesArriveAndTheSettingsAreBack) {
  const CrashCase& c = GetParam();
  const LineSetup line = setupFor(c.line);
  PtyPair pty;
  const winsize size{25, 80, 0, 0};
  ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &size), 0);
  const termios original = settingsOf(pty.slave);
  const std::filesystem::path directory = scratchDirectory();
  testing::Door32Sys drop;
  drop.commType = 0;
  std::ofstream(directory / "DOOR32.SYS") << drop.text();
  testing::ProgramRun run({.command = line.command,
                           .variables = line.variables,
                           .in = testing::Stream::terminal,
                           .out = testing::Stream::terminal,
                           .err = testing::Stream::terminal,
                           .terminal = &pty,
                           .directory = directory});
  ASSERT_TRUE(run.started());
  const auto shown = [&](std::string_view text) {
    return [&run, text] { return run.output().find(text) != std::string::npos; };
  };
  ASSERT_TRUE(run.readUntil(shown(line.question))) << "no start query";
  run.type(line.answer);
  ASSERT_TRUE(run.readUntil(shown("Press Any Key"))) << "no title";
  ASSERT_TRUE(run.readUntil(shown(line.switchedOn))) << "no mode was switched on";
  const std::size_t before = run.output().size();

  // The reader stops: the terminal's queue is filled up, and resizes make
  // the program draw whole screens that stall behind it.
  const int filler = ::open(::ptsname(pty.master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  // A terminal that has just passed bytes on may take none for a moment:
  // filled once it takes some again.
  std::size_t queued = testing::fillUp(filler);
  for (int tries = 0; tries < 5 && queued == 0; ++tries) {
    pollfd room{filler, POLLOUT, 0};
    (void)::poll(&room, 1, 1000);
    queued = testing::fillUp(filler);
  }
  ASSERT_GT(queued, 0u) << "the terminal took no bytes to fill it with";
  ::close(filler);
  for (int i = 0; i < 60; ++i) {
    const winsize other{static_cast<unsigned short>(i % 2 == 0 ? 30 : 25),
                        static_cast<unsigned short>(i % 2 == 0 ? 100 : 80), 0, 0};
    ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &other), 0);
  }

  ASSERT_TRUE(run.signal(c.signal));
  ASSERT_TRUE(e2e::pollUntil([&] { return !run.running(); }, std::chrono::seconds(10)))
      << "the program did not end on the signal";
  const int status = run.status().value_or(-1);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), original)) << "terminal settings not given back";

  (void)run.end(std::chrono::seconds(5));
  const std::string after = run.output().substr(before);
  EXPECT_LT(after.size(), queued) << "what was queued for the terminal was not dropped";
  EXPECT_TRUE(after.ends_with(line.restoreEnd))
      << "ends "
      << testing::visibleBytes(
             after.substr(after.size() - std::min<std::size_t>(after.size(), 80)));
  testing::VirtualTerminal vt;
  vt.feed(run.output());
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_FALSE(vt.applicationCursorKeys());
  EXPECT_EQ(vt.kittyFlags(), 0);
  EXPECT_TRUE(vt.autoWrap());
  std::filesystem::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CrashOnAStalledTerminal,
    ::testing::Values(CrashCase{"quit", SIGQUIT}, CrashCase{"userSignal", SIGUSR1},
                      CrashCase{"alarm", SIGALRM}, CrashCase{"segmentationFault", SIGSEGV},
                      CrashCase{"abort", SIGABRT}, CrashCase{"doorQuit", SIGQUIT, Line::door},
                      CrashCase{"doorSegmentationFault", SIGSEGV, Line::door}),
    [](const auto& info) { return std::string(info.param.name); });

// With a stack of 64 KiB the program overflows it while it loads the
// terminal's description, with raw mode on: the crash handler runs on its
// own stack and gives the terminal back. Nothing has been drawn yet, so
// nothing is left switched on either.
TEST(StackOverflow, GivesTheTerminalBack) {
  testing::ProgramRun run(
      {.command = {"sh", "-c",
                   "stty -g > before.txt; (ulimit -s 64; exec " + e2e::program() +
                       "); echo $? > status.txt; stty -g > after.txt"},
       .variables = {{"TERM", "xterm-256color"}},
       .in = testing::Stream::terminal,
       .out = testing::Stream::terminal,
       .err = testing::Stream::nothing});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.end().has_value()) << "the shell did not end";
  const auto read = [&](const char* name) {
    std::ifstream in(run.directory() / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read("status.txt"), std::to_string(128 + SIGSEGV) + "\n")
      << "the program did not die of its stack overflow";
  EXPECT_FALSE(read("before.txt").empty());
  EXPECT_EQ(read("after.txt"), read("before.txt")) << "stty settings differ";
  testing::VirtualTerminal vt;
  vt.feed(run.output());
  EXPECT_TRUE(vt.cursorVisible()) << testing::visibleBytes(run.output());
  EXPECT_FALSE(vt.applicationCursorKeys());
  EXPECT_EQ(vt.kittyFlags(), 0);
  EXPECT_EQ(vt.modifyOtherKeys(), 0);
}

}  // namespace
}  // namespace crform
