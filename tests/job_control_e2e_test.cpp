// The real program and the shell around it. In tmux with an interactive
// bash: stopped from outside at a half-typed answer, the shell usable while
// it is stopped, then fg: the screen comes back cell for cell and the run
// goes on to a whole record. On a terminal or a standard output that takes
// no bytes: a stop request still ends the program at once, with the
// terminal's settings given back.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/e2e_common.hpp"
#include "tests/process_watch.hpp"
#include "tests/program_run.hpp"
#include "tests/pty_pair.hpp"
#include "tests/stalled_terminal.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using namespace e2e;
using testing::fillUp;
using testing::PtyPair;
using testing::sameSettings;
using testing::settingsOf;

// ---------------------------------------------------------------------------
// Job control in an interactive shell.

// An interactive bash with job control, its prompt "$ ", no history file.
const char* const kShell = "HISTFILE= PS1='$ ' exec bash --norc --noprofile -i";

// Types a command line into the shell.
void run(TmuxPane& pane, const std::string& commandLine) {
  answer(pane, commandLine);
}

bool rowIs(const PaneScreen& s, const std::string& text) {
  for (int r = 1; r <= static_cast<int>(s.rows.size()); ++r) {
    if (s.text(r) == text) return true;
  }
  return false;
}

// What a user sees of a cell: its glyph and background, and the colour and
// blink of a glyph that is no blank.
bool sameCell(const PaneCell& a, const PaneCell& b) {
  if (a.glyph != b.glyph || a.background != b.background) return false;
  return a.glyph == " " || (a.foreground == b.foreground && a.blink == b.blink);
}

bool sameScreen(const PaneScreen& a, const PaneScreen& b) {
  if (a.rows.size() < 25 || b.rows.size() < 25) return false;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      if (!sameCell(a.at(r, c), b.at(r, c))) return false;
    }
  }
  return true;
}

// Row by row, for a readable failure.
void expectSameScreen(const PaneScreen& actual, const PaneScreen& expected) {
  ASSERT_GE(actual.rows.size(), 25u);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(actual.text(r), expected.text(r)) << "glyphs of row " << r;
    for (int c = 1; c <= 80; ++c) {
      EXPECT_TRUE(sameCell(actual.at(r, c), expected.at(r, c)))
          << "row " << r << " column " << c << " '" << actual.at(r, c).glyph << "' colour "
          << actual.at(r, c).foreground << " on " << actual.at(r, c).background << ", was '"
          << expected.at(r, c).glyph << "' colour " << expected.at(r, c).foreground << " on "
          << expected.at(r, c).background;
    }
  }
}

std::optional<std::string> bashMissing() {
  int status = 0;
  runProgram({"bash", "-c", "true"}, &status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "bash is not installed";
  return std::nullopt;
}

struct StopCase {
  const char* name;
  int signal;
  bool givesBack;        // the program saw the stop and gave the terminal back
  bool backgroundFirst;  // bg before fg: stopped again until it is in the foreground
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class StoppedAtAHalfTypedAnswer : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedAtAHalfTypedAnswer, TheShellIsUsableThenFgGoesOnWhereTheRunWas) {
  SKIP_WITHOUT_TMUX();
  if (auto reason = bashMissing()) GTEST_SKIP() << *reason;
  const StopCase& c = GetParam();
  TmuxPane pane(kShell);
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return s.text(1) == "$"; }))
      << pane.capture().text(1);
  run(pane, "stty -g > before.txt; " + program());

  ASSERT_TRUE(pane.waitFor(showsTitle)) << pane.capture().text(23);
  pane.sendKeys({"x"});
  ASSERT_TRUE(pane.waitFor(showsMenuPrompt)) << pane.capture().text(16);
  answer(pane, "1");
  // "Johxny" with the cursor on the x: a slip half put right.
  pane.sendKeys({"-l", "Johxny"});
  pane.sendKeys({"Left", "Left", "Left"});
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) {
    return s.text(9) == "∙─═][ What Is Your Handle: Johxny";
  })) << pane.capture().text(9);
  ASSERT_TRUE(pollUntil([&] { return pane.cursor().column == 31; }, std::chrono::seconds(15)));
  const PaneScreen before = pane.capture();
  const PaneCursor cursorBefore = pane.cursor();

  const std::optional<int> pid = pane.findProcess("crform");
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(::kill(*pid, c.signal), 0);
  ASSERT_TRUE(pollUntil([&] { return processStopped(*pid); }, std::chrono::seconds(15)));
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return s.contains("Stopped"); }))
      << "no job report from the shell";

  // The shell takes commands: echoed as typed, run on Enter.
  run(pane, "echo alive-$((6 * 7))");
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowIs(s, "alive-42"); }))
      << "the shell does not run commands while the program is stopped";
  EXPECT_TRUE(pane.capture().contains("$ echo alive-$((6 * 7))")) << "typing is not echoed";
  if (c.givesBack) {
    // What the shell prints has the terminal's own colours, not the form's.
    const PaneScreen s = pane.capture();
    for (int r = 1; r <= 25; ++r) {
      if (s.text(r) != "alive-42") continue;
      EXPECT_EQ(s.at(r, 1).foreground, -1);
      EXPECT_EQ(s.at(r, 1).background, -1);
    }
    EXPECT_TRUE(pane.cursor().visible);
  }
  run(pane, "stty -g > stopped.txt; stty -a > stopped-all.txt");
  ASSERT_TRUE(pane.waitForFile("stopped-all.txt"));
  EXPECT_EQ(pane.readFile("stopped.txt"), pane.readFile("before.txt"))
      << "the terminal's settings while stopped are not the shell's";
  std::istringstream all(pane.readFile("stopped-all.txt"));
  const std::set<std::string> words{std::istream_iterator<std::string>(all),
                                    std::istream_iterator<std::string>()};
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "ixon"}) {
    EXPECT_TRUE(words.contains(flag)) << flag << " is off while stopped";
  }

  if (c.backgroundFirst) {
    // Going on in the background it leaves the terminal to the shell and
    // stops again as soon as it would touch it.
    run(pane, "bg");
    // The shell reports the new stop before its next prompt: a second report.
    const auto twoReports = [](const PaneScreen& s) {
      int reports = 0;
      for (int r = 1; r <= static_cast<int>(s.rows.size()); ++r) {
        if (rowHas(s, r, "Stopped")) ++reports;
      }
      return reports >= 2;
    };
    bool reported = false;
    for (int tries = 0; tries < 20 && !reported; ++tries) {
      run(pane, "");
      reported = pane.waitFor(twoReports, std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(reported) << "the program did not stop again in the background";
    EXPECT_TRUE(processStopped(*pid));
  }

  run(pane, "fg; echo $? > status.txt; stty -g > after.txt; printf '[done]'");
  EXPECT_TRUE(pane.waitFor([&](const PaneScreen& s) { return sameScreen(s, before); }))
      << "the screen was not drawn again";
  expectSameScreen(pane.capture(), before);
  const PaneCursor cursorAfter = pane.cursor();
  EXPECT_EQ(cursorAfter.row, cursorBefore.row);
  EXPECT_EQ(cursorAfter.column, cursorBefore.column);
  EXPECT_EQ(cursorAfter.visible, cursorBefore.visible);

  // Raw mode again: the keys are the form's, not the shell's.
  const testing::TestApplicant applicant;  // whose handle is the "Johnny" above
  answer(pane, "n");
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 10, "Real Name :"); }))
      << pane.capture().text(9);
  EXPECT_EQ(pane.capture().text(9), "∙─═][ What Is Your Handle: Johnny");
  for (const std::string& a :
       {applicant.realName, applicant.voicePhone, applicant.dataPhone, applicant.street,
        applicant.city, applicant.state, applicant.zipCode}) {
    answer(pane, a);
  }
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 17, "Your Age :"); }));
  answer(pane, applicant.age);
  ASSERT_NO_FATAL_FAILURE(confirmAndReachTheCourierQuestions(pane));
  for (const std::string& a :
       {applicant.yearsOnBoards, applicant.references, std::string("y"), applicant.boardName}) {
    answer(pane, a);
  }
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 20, "Board Number? ("); }));
  answer(pane, applicant.boardNumber);
  answer(pane, applicant.nodes);

  expectTerminalGivenBack(pane, "0");
  EXPECT_TRUE(rowHas(pane.capture(), 10, "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!"));
  EXPECT_EQ(pane.readFile("JOHNNY"), applicant.record());
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedAtAHalfTypedAnswer,
                         ::testing::Values(StopCase{"terminalStop", SIGTSTP, true, false},
                                           // Uncatchable: the shell puts its settings back, the
                                           // program takes the terminal again when it goes on.
                                           StopCase{"stopSignal", SIGSTOP, false, false},
                                           StopCase{"terminalStopThenBackground", SIGTSTP, true,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Output that nobody takes. The program runs on a pseudo-terminal the test
// opens (its controlling terminal, keys from it); what stalls is standard
// output (a pipe that is full and never read), or the terminal itself (its
// output stopped by flow control, or its reader gone quiet with the
// terminal's buffer full).

enum class Stall { standardOutput, flowControl, readerStopped };

struct StallCase {
  const char* name;
  Stall stall;
  int signal;
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputTakesNoBytes : public ::testing::TestWithParam<StallCase> {};

TEST_P(OutputTakesNoBytes, AStopRequestEndsTheProgramAtOnceWithTheSettingsBack) {
  const StallCase& c = GetParam();
  PtyPair pty;
  const winsize size{25, 80, 0, 0};
  ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &size), 0);
  const termios original = settingsOf(pty.slave);
  int out[2] = {-1, -1};
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  std::size_t prefilled = 0;
  switch (c.stall) {
    case Stall::standardOutput: prefilled = fillUp(out[1]); break;
    case Stall::flowControl: ASSERT_EQ(::tcflow(pty.slave, TCOOFF), 0); break;
    case Stall::readerStopped: {
      const int filler = ::open(::ptsname(pty.master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(filler, 0);
      prefilled = fillUp(filler);
      ::close(filler);
      break;
    }
  }

  // The program on the test's pseudo-terminal, which the test keeps open:
  // it reads the settings there at the end and what was shown.
  testing::ProgramRun run({.command = {kBinary},
                           .variables = {{"TERM", "xterm-256color"}},
                           .in = testing::Stream::terminal,
                           .out = testing::Stream::terminal,
                           .err = testing::Stream::terminal,
                           .outputDescriptor = c.stall == Stall::standardOutput ? out[1] : -1,
                           .terminal = &pty});
  ::close(out[1]);
  ASSERT_TRUE(run.started());

  // Raw mode on means the handlers are in place; then the first screen (or
  // the text printed with it) is on its way and the program waits for room.
  ASSERT_TRUE(pollUntil([&] { return (settingsOf(pty.slave).c_lflag & ECHO) == 0; },
                        std::chrono::seconds(15)))
      << "the program did not start";
  ASSERT_TRUE(pollUntil([&] { return testing::waitsForRoom(run.pid()); }, std::chrono::seconds(15)))
      << "the program's output never stalled";
  EXPECT_TRUE(run.running()) << "the program ended without a signal";

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.signal(c.signal));
  const bool ended = pollUntil([&] { return !run.running(); }, std::chrono::seconds(5));
  const auto took = std::chrono::steady_clock::now() - sent;
  ASSERT_TRUE(ended) << "the program did not end on the signal";
  const int status = run.status().value_or(-1);
  EXPECT_LT(took, std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not ended through the end sequence";
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), original)) << "terminal settings not given back";

  if (c.stall == Stall::flowControl) ::tcflow(pty.slave, TCOON);
  const std::string shown = pty.output();
  if (c.stall == Stall::readerStopped) {
    // What was queued for the terminal was dropped, making room for the
    // cursor to be shown again.
    EXPECT_LT(shown.size(), prefilled) << "the output queued for the terminal was not dropped";
    EXPECT_TRUE(shown.ends_with("\x1b[?25h")) << "the cursor is not shown again";
  }
  ::close(out[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, OutputTakesNoBytes,
    ::testing::Values(StallCase{"standardOutputTerminate", Stall::standardOutput, SIGTERM},
                      StallCase{"standardOutputInterrupt", Stall::standardOutput, SIGINT},
                      StallCase{"standardOutputHangUp", Stall::standardOutput, SIGHUP},
                      StallCase{"flowControlTerminate", Stall::flowControl, SIGTERM},
                      StallCase{"flowControlInterrupt", Stall::flowControl, SIGINT},
                      StallCase{"flowControlHangUp", Stall::flowControl, SIGHUP},
                      StallCase{"readerStoppedTerminate", Stall::readerStopped, SIGTERM},
                      StallCase{"readerStoppedInterrupt", Stall::readerStopped, SIGINT},
                      StallCase{"readerStoppedHangUp", Stall::readerStopped, SIGHUP}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crform
