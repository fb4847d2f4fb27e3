// The real program in tmux: the title screen and the main menu cell by cell,
// characters and colours; the terminal given back (settings, cursor,
// attributes) after a normal end, a stop signal, a crash and a hang-up;
// control keys as ordinary keys; resizing; redirected standard streams.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/e2e_common.hpp"
#include "tests/process_watch.hpp"
#include "tests/program_run.hpp"

namespace crform {
namespace {

using e2e::PaneCursor;
using e2e::PaneOptions;
using e2e::PaneScreen;
using e2e::TmuxPane;

using e2e::expectTerminalGivenBack;
using e2e::kBinary;
using e2e::program;
using e2e::showsMenuPrompt;
using e2e::showsTitle;
using e2e::wrapped;

// ---------------------------------------------------------------------------
// The screens as the tables draw them.

struct ExpectedCell {
  std::string glyph = " ";
  int colour = 7;
};

struct ExpectedScreen {
  std::vector<std::vector<ExpectedCell>> cells =
      std::vector<std::vector<ExpectedCell>>(25, std::vector<ExpectedCell>(80));

  // Puts UTF-8 glyphs from row, column on, one cell each.
  void put(int row, int column, int colour, const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const std::size_t n = lead < 0x80             ? 1
                            : (lead & 0xE0) == 0xC0 ? 2
                            : (lead & 0xF0) == 0xE0 ? 3
                                                    : 4;
      cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = {
          text.substr(i, n), colour};
      ++column;
      i += n;
    }
  }
};

std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

ExpectedScreen titleScreen() {
  ExpectedScreen s;
  s.put(12, 24, 15, "QUiCKSAND");
  s.put(12, 34, 9, "COURiER");
  s.put(12, 42, 1, "APPLiCATiON");
  s.put(23, 1, 8, times(30, " ") + "Press Any Key");
  return s;
}

// The glyphs the menu uses, as a terminal shows them.
struct MenuGlyphs {
  std::string topIntegral = "⌠", bottomIntegral = "⌡", bullet = "∙";
};

ExpectedScreen menuScreen(const MenuGlyphs& g = {}) {
  ExpectedScreen s;
  const std::string capTop = "│  " + g.topIntegral + " " + g.topIntegral + times(40, " ") + "│";
  const std::string capBottom =
      "│  " + g.bottomIntegral + " " + g.bottomIntegral + times(40, " ") + "│";
  const std::string empty = "│" + times(45, " ") + "│";
  const std::string lines[] = {
      "┌" + times(13, "─") + "QUiCKSAND MAiN MENU" + times(13, "─") + "┐",
      empty,
      capTop,
      "│  │1│ FiLL OUT THE COURiER APPLiCATiON" + times(7, " ") + "│",
      capBottom,
      "│   " + g.bullet + times(41, " ") + "│",
      capTop,
      "│  │Q│ QUiT BACK TO DOS" + times(23, " ") + "│",
      capBottom,
      empty,
      "└" + times(45, "─") + "┘",
  };
  for (int i = 0; i < 11; ++i) s.put(5 + i, 18, 8, lines[i]);
  s.put(8, 22, 15, "1");
  s.put(12, 22, 15, "Q");
  for (int row : {7, 11}) {
    s.put(row, 21, 1, g.topIntegral);
    s.put(row, 23, 1, g.topIntegral);
  }
  for (int row : {8, 12}) {
    s.put(row, 21, 9, "│");
    s.put(row, 23, 9, "│");
  }
  for (int row : {9, 13}) {
    s.put(row, 21, 1, g.bottomIntegral);
    s.put(row, 23, 1, g.bottomIntegral);
  }
  s.put(8, 25, 15, "FiLL OUT THE COURiER APPLiCATiON");
  s.put(12, 25, 15, "QUiT BACK TO DOS");
  s.put(5, 32, 9, "QUiCKSAND MAiN MENU");
  // The driver's prompt below the frame.
  s.put(16, 34, 11, "Where To: ");
  return s;
}

std::string rowGlyphs(const std::vector<ExpectedCell>& row) {
  std::string out;
  for (const ExpectedCell& c : row) out += c.glyph;
  return out;
}

// One character per cell: the colour as a hex digit, '.' for a blank (whose
// colour cannot be seen), '?' for the terminal's default colour, '*' for a
// blinking cell.
std::string coloursOf(const std::vector<ExpectedCell>& row) {
  std::string out;
  for (const ExpectedCell& c : row) out += c.glyph == " " ? '.' : "0123456789abcdef"[c.colour];
  return out;
}

std::string coloursOf(const PaneScreen& screen, int row, int columns = 80) {
  std::string out;
  for (int c = 1; c <= columns; ++c) {
    const e2e::PaneCell& cell = screen.at(row, c);
    if (cell.blink) {
      out += '*';
    } else if (cell.glyph == " ") {
      out += '.';
    } else if (cell.foreground < 0) {
      out += '?';
    } else {
      out += "0123456789abcdef"[cell.foreground];
    }
  }
  return out;
}

std::string backgroundsOf(const PaneScreen& screen, int row, int columns = 80) {
  std::string out;
  for (int c = 1; c <= columns; ++c) {
    const int bg = screen.at(row, c).background;
    out += bg < 0 ? '?' : static_cast<char>('0' + bg);
  }
  return out;
}

std::string pick(const PaneScreen& screen, int row, int firstColumn, int lastColumn) {
  std::string out;
  for (int c = firstColumn; c <= lastColumn; ++c) out += screen.at(row, c).glyph;
  return out;
}

// Every cell of the 80x25 screen: glyph, colour (where it shows) and the
// black background.
void expectScreen(const PaneScreen& actual, const ExpectedScreen& expected) {
  ASSERT_GE(actual.rows.size(), 25u);
  for (int r = 1; r <= 25; ++r) {
    const auto& row = expected.cells[static_cast<std::size_t>(r - 1)];
    EXPECT_EQ(pick(actual, r, 1, 80), rowGlyphs(row)) << "glyphs of row " << r;
    EXPECT_EQ(coloursOf(actual, r), coloursOf(row)) << "colours of row " << r;
    EXPECT_EQ(backgroundsOf(actual, r), std::string(80, '0')) << "background of row " << r;
  }
}

// The marker printed after the program: where the cursor was left, in the
// terminal's default colours.
void expectMarkerAt(const PaneScreen& s, int row, int column) {
  EXPECT_EQ(pick(s, row, column, column + 5), "[done]") << "row " << row << ": " << s.text(row);
  for (int c = column; c < column + 6; ++c) {
    EXPECT_EQ(s.at(row, c).foreground, -1) << "column " << c;
    EXPECT_EQ(s.at(row, c).background, -1) << "column " << c;
  }
}

// ---------------------------------------------------------------------------

struct TerminalCase {
  const char* name;
  const char* terminal;  // tmux's default-terminal; "" for its own default
  int columns, rows;
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
  *os << c.name;
}

class TitleAndMenu : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TitleAndMenu, DrawnCellByCellThenTheTerminalIsGivenBack) {
  SKIP_WITHOUT_TMUX();
  const TerminalCase& c = GetParam();
  PaneOptions options;
  options.terminal = c.terminal;
  options.columns = c.columns;
  options.rows = c.rows;
  TmuxPane pane(wrapped(program()), options);

  ASSERT_TRUE(pane.waitFor(showsTitle)) << pane.capture().text(23);
  PaneScreen title = pane.capture();
  expectScreen(title, titleScreen());
  // Beyond the 80x25 screen the terminal stays blank.
  for (int r = 1; r <= c.rows; ++r) {
    for (int col = (r <= 25 ? 81 : 1); col <= c.columns; ++col) {
      EXPECT_EQ(title.at(r, col).glyph, " ") << "row " << r << " column " << col;
    }
  }
  PaneCursor cursor = pane.cursor();
  EXPECT_FALSE(cursor.visible) << "the cursor shows on the title screen";
  EXPECT_FALSE(cursor.alternateScreen) << "the program must draw on the normal screen";

  pane.sendKeys({"x"});
  ASSERT_TRUE(pane.waitFor(showsMenuPrompt)) << pane.capture().text(16);
  expectScreen(pane.capture(), menuScreen());

  pane.sendKeys({"q", "Enter"});
  expectTerminalGivenBack(pane, "0");
  const PaneScreen end = pane.capture();
  // The farewell stays on the screen; the cursor was left on the row below
  // its last line.
  EXPECT_NE(end.text(10).find("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!"), std::string::npos);
  EXPECT_NE(end.text(23).find("-Coded by: "), std::string::npos);
  expectMarkerAt(end, 24, 1);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TitleAndMenu,
                         ::testing::Values(TerminalCase{"tmuxDefault", "", 80, 25},
                                           TerminalCase{"eightColoursBoldForBright", "screen", 80,
                                                        25},
                                           TerminalCase{"largerTerminalTopLeft", "", 100, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalWithoutUtf8, DrawsTheFrameWithLineDrawingAndStandIns) {
  SKIP_WITHOUT_TMUX();
  PaneOptions options;
  options.locale = "C";
  TmuxPane pane(wrapped(program()), options);
  ASSERT_TRUE(pane.waitFor(showsTitle));
  expectScreen(pane.capture(), titleScreen());
  pane.sendKeys({"x"});
  ASSERT_TRUE(pane.waitFor(showsMenuPrompt));
  // The box comes from the terminal's line-drawing set (the bullet too);
  // the integral halves have no such glyph and stand in as ASCII.
  expectScreen(pane.capture(), menuScreen(MenuGlyphs{".", "'", "·"}));
  pane.sendKeys({"q", "Enter"});
  expectTerminalGivenBack(pane, "0");
}

// ---------------------------------------------------------------------------

struct SignalCase {
  const char* name;
  int signal;
  int status;  // the exit status the shell sees
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class SignalFromOutside : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalFromOutside, GivesTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  const SignalCase& c = GetParam();
  TmuxPane pane(wrapped(program()));
  ASSERT_TRUE(pane.waitFor(showsTitle));
  const std::optional<int> pid = pane.findProcess("crform");
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(::kill(*pid, c.signal), 0);
  expectTerminalGivenBack(pane, std::to_string(c.status));
  const PaneScreen end = pane.capture();
  if (c.status == 0) {
    // Ended normally: the last screen stays, the cursor where the title's
    // last line left it.
    EXPECT_EQ(end.text(12), times(23, " ") + "QUiCKSAND COURiER APPLiCATiON");
    expectMarkerAt(end, 24, 1);
  } else {
    // The shell's report of the crash may have scrolled it, but the screen stays.
    EXPECT_TRUE(end.contains(times(23, " ") + "QUiCKSAND COURiER APPLiCATiON"));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalFromOutside,
                         ::testing::Values(SignalCase{"terminate", SIGTERM, 0},
                                           SignalCase{"hangUp", SIGHUP, 0},
                                           SignalCase{"interrupt", SIGINT, 0},
                                           SignalCase{"segmentationFault", SIGSEGV, 128 + SIGSEGV},
                                           SignalCase{"abort", SIGABRT, 128 + SIGABRT},
                                           SignalCase{"userSignal", SIGUSR1, 128 + SIGUSR1},
                                           SignalCase{"alarm", SIGALRM, 128 + SIGALRM}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalGone, EndsTheProgramWhenThePaneCloses) {
  SKIP_WITHOUT_TMUX();
  // With SIGHUP ignored from the start, only the terminal's own hang-up
  // (reads fail) tells the program that its terminal is gone.
  TmuxPane pane(wrapped(program(), "trap '' HUP; "));
  ASSERT_TRUE(pane.waitFor(showsTitle));
  const std::optional<int> pid = pane.findProcess("crform");
  ASSERT_TRUE(pid.has_value());
  pane.killPane();
  EXPECT_TRUE(e2e::pollUntil([&] { return e2e::processEnded(*pid); }, std::chrono::seconds(15)))
      << "the program goes on without its terminal";
}

// ---------------------------------------------------------------------------

class ControlKeyAtTitle : public ::testing::TestWithParam<const char*> {};

TEST_P(ControlKeyAtTitle, IsAnOrdinaryKey) {
  SKIP_WITHOUT_TMUX();
  TmuxPane pane(wrapped(program()));
  ASSERT_TRUE(pane.waitFor(showsTitle));
  pane.sendKeys({GetParam()});
  ASSERT_TRUE(pane.waitFor(showsMenuPrompt)) << "no menu after " << GetParam();
  EXPECT_TRUE(pane.readFile("status.txt").empty()) << "the program ended on " << GetParam();
  pane.sendKeys({"q", "Enter"});
  expectTerminalGivenBack(pane, "0");
}

INSTANTIATE_TEST_SUITE_P(Keys, ControlKeyAtTitle, ::testing::Values("C-c", "C-z", "C-\\"),
                         [](const auto& info) {
                           const std::string k = info.param;
                           return k == "C-c"   ? std::string("CtrlC")
                                  : k == "C-z" ? std::string("CtrlZ")
                                               : std::string("CtrlBackslash");
                         });

// ---------------------------------------------------------------------------

TEST(TerminalResize, TooSmallShowsAMessageAndTheScreenComesBack) {
  SKIP_WITHOUT_TMUX();
  TmuxPane pane(wrapped(program()));
  ASSERT_TRUE(pane.waitFor(showsTitle));

  pane.tmux({"resize-window", "-t", "crform", "-x", "70", "-y", "20"});
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return s.contains("at least 80 columns"); }))
      << pane.capture().text(1);
  EXPECT_TRUE(pane.capture().contains("70 columns and 20 rows"));
  // Typed while the screen cannot be seen: dropped, not taken as an answer.
  pane.sendKeys({"x"});

  pane.tmux({"resize-window", "-t", "crform", "-x", "80", "-y", "25"});
  ASSERT_TRUE(pane.waitFor(showsTitle));
  expectScreen(pane.capture(), titleScreen());
  EXPECT_FALSE(pane.cursor().visible);

  pane.sendKeys({"y"});
  ASSERT_TRUE(pane.waitFor(showsMenuPrompt));
  expectScreen(pane.capture(), menuScreen());
  pane.sendKeys({"q", "Enter"});
  expectTerminalGivenBack(pane, "0");
}

// At the title nothing happens until a key: the program sits in one wait for
// input with no timeout, where one that polls is seen running or in a wait
// of milliseconds; and any key still goes on to the menu. On a
// pseudo-terminal of the test's, with no tmux in between.
TEST(TitleWait, WaitsForAKeyWithoutPolling) {
  testing::ProgramRun run({.command = {kBinary}, .variables = {{"TERM", "xterm-256color"}}});
  const auto shows = [&](const char* text) {
    return [&run, text] { return run.output().find(text) != std::string::npos; };
  };
  ASSERT_TRUE(run.readUntil(shows("Press Any Key")));
  const auto blocked = [&] { return testing::pollTimeoutOf(run.pid()) == -1; };
  EXPECT_TRUE(run.readUntil(blocked, std::chrono::seconds(5)))
      << "last seen waiting for " << testing::pollTimeoutOf(run.pid()).value_or(-2)
      << " ms (-2: in no wait)";
  run.type("x");
  ASSERT_TRUE(run.readUntil(shows("To:")));
  EXPECT_TRUE(run.readUntil(blocked, std::chrono::seconds(5)));
}

// ---------------------------------------------------------------------------
// Redirected standard streams.

// Printed text as it goes to a redirected standard output: each character a
// byte (code page 437), CR LF for each line end.
std::string titleAndMenuPrinted() {
  const std::string crlf = "\r\n";
  std::string out = "QUiCKSAND" + crlf + "COURiER" + crlf + "APPLiCATiON" + crlf +
                    std::string(30, ' ') + "Press Any Key" + crlf;
  const std::string v = "\xB3", h = "\xC4", top = "\xF4", bottom = "\xF5";
  auto rep = [](int n, const std::string& s) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  const std::string capTop = v + "  " + top + " " + top + rep(40, " ") + v;
  const std::string capBottom = v + "  " + bottom + " " + bottom + rep(40, " ") + v;
  const std::string empty = v + rep(45, " ") + v;
  const std::string lines[] = {
      "\xDA" + rep(13, h) + "QUiCKSAND MAiN MENU" + rep(13, h) + "\xBF",
      empty,
      capTop,
      v + "  " + v + "1" + v + " FiLL OUT THE COURiER APPLiCATiON" + rep(7, " ") + v,
      capBottom,
      v + "   \xF9" + rep(41, " ") + v,
      capTop,
      v + "  " + v + "Q" + v + " QUiT BACK TO DOS" + rep(23, " ") + v,
      capBottom,
      empty,
      "\xC0" + rep(45, h) + "\xD9",
  };
  for (const std::string& line : lines) out += line + crlf;
  for (const std::string& step :
       {std::string("1"), std::string("Q"), top, top, v, v, bottom, bottom, top, top, v, v, bottom,
        bottom, std::string("FiLL OUT THE COURiER APPLiCATiON"), std::string("QUiT BACK TO DOS"),
        std::string("QUiCKSAND MAiN MENU")}) {
    out += step + crlf;
  }
  return out + "Where To: ";
}

TEST(RedirectedOutput, PrintedTextGoesToTheFileWhileKeysComeFromTheTerminal) {
  SKIP_WITHOUT_TMUX();
  TmuxPane pane(wrapped(program() + " > out.bin"));
  ASSERT_TRUE(e2e::pollUntil(
      [&] { return pane.readFile("out.bin").find("Press Any Key") != std::string::npos; },
      std::chrono::seconds(15)));
  pane.sendKeys({"x"});
  ASSERT_TRUE(e2e::pollUntil(
      [&] { return pane.readFile("out.bin").find("Where To: ") != std::string::npos; },
      std::chrono::seconds(15)));
  pane.sendKeys({"q", "Enter"});
  expectTerminalGivenBack(pane, "0");
  const std::string out = pane.readFile("out.bin");
  const std::string expected = titleAndMenuPrinted();
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  EXPECT_NE(out.find("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!\r\n"), std::string::npos);
  // Nothing printed reached the terminal; only the clearing did.
  const PaneScreen end = pane.capture();
  EXPECT_EQ(end.text(12), "");
  EXPECT_EQ(end.text(10), "");
}

TEST(RedirectedInput, KeysComeFromStandardInput) {
  SKIP_WITHOUT_TMUX();
  // x leaves the title, "q" and Enter answer the prompt; the farewell ends the run.
  TmuxPane pane(wrapped("printf 'xq\\r' | " + program()));
  expectTerminalGivenBack(pane, "0");
  const PaneScreen end = pane.capture();
  EXPECT_NE(end.text(10).find("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!"), std::string::npos);
  expectMarkerAt(end, 24, 1);
}

TEST(RedirectedInput, CtrlCOnTheTerminalStillEndsAProgramWhoseInputNeverEnds) {
  SKIP_WITHOUT_TMUX();
  // The keys come from a pipe that stays open; the terminal only shows the
  // screen, and its Ctrl-C stops the program through the normal end.
  TmuxPane pane(wrapped("{ printf x; exec sleep 600; } | " + program(), "trap true INT; "));
  ASSERT_TRUE(pane.waitFor(showsMenuPrompt));
  pane.sendKeys({"C-z"});  // no effect: the program is not stopped
  pane.sendKeys({"C-c"});
  expectTerminalGivenBack(pane, "0");
  const PaneScreen end = pane.capture();
  EXPECT_TRUE(showsMenuPrompt(end)) << "the last screen stays";
  // A normal end: no error report (such as the end of the input) below the
  // prompt, only the shell's marker on a line of its own.
  EXPECT_EQ(end.text(17), "[done]");
  expectMarkerAt(end, 17, 1);
  EXPECT_EQ(end.text(18), "");
}

TEST(NoTerminalAtAll, RunsWithTheScreenInMemory) {
  // A new session has no controlling terminal; standard input is empty and
  // standard output a pipe, so the title is printed and the end of the input
  // ends the program normally at its key wait.
  testing::ProgramRun run({.command = {kBinary},
                           .in = testing::Stream::nothing,
                           .out = testing::Stream::pipe,
                           .err = testing::Stream::nothing});
  ASSERT_TRUE(run.started());
  const std::optional<int> ended = run.end();
  ASSERT_TRUE(ended.has_value()) << "still running after 10 s";
  const int status = *ended;
  const std::string& text = run.output();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text,
            "QUiCKSAND\r\nCOURiER\r\nAPPLiCATiON\r\n" + std::string(30, ' ') + "Press Any Key\r\n");
}

}  // namespace
}  // namespace crform
