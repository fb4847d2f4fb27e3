// The real program on a pseudo-terminal, as each terminal's terminfo entry
// and environment make it: the bytes it sends at start (what it asks, the key
// mode it switches on) and at the end (the key mode switched off, the cursor
// given back as the terminal had it), byte for byte, on every way out and
// around a stop for job control. The test plays the terminal: it answers the
// start query as that terminal does, also in two pieces with a gap between,
// and pastes text with the glyphs of control codes.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/terminal/terminal_caps.hpp"
#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

using testing::Variables;

// The program with an 80x25 pseudo-terminal as its controlling terminal and
// its standard input and output, in a scratch directory of its own, with
// the variables of the terminal it plays and no others (none of the test
// runner's own reach it). The test keeps no slave of the terminal open, so
// the output ends (EIO) when the program has closed it.
class ProgramOnPty {
 public:
  explicit ProgramOnPty(const Variables& variables)
      : run_({.command = {CRFORM_BINARY},
              .variables = variables,
              .in = testing::Stream::terminal,
              .out = testing::Stream::terminal,
              .err = testing::Stream::nothing}) {
    run_.onOutput = [this](std::string_view piece) { vt_.feed(piece); };
  }

  bool started() const { return run_.started(); }
  const std::string& output() const { return run_.output(); }

  void type(std::string_view bytes) const { run_.type(bytes); }
  void signal(int sig) const { run_.signal(sig); }

  // What the program has written so far, as a terminal shows it.
  const testing::VirtualTerminal& screen() const { return vt_; }

  // Reads what the program writes until done() holds, at most 10 s.
  bool readUntil(const std::function<bool(const ProgramOnPty&)>& done) {
    return run_.readUntil([&] { return done(*this); }, std::chrono::seconds(10));
  }

  // Reads what the program writes for the time given: a gap in what the
  // terminal sends, as a slow link makes one (the test's input, not a wait
  // for an event).
  void readFor(std::chrono::milliseconds gap) {
    (void)run_.readUntil([] { return false; }, gap);
  }

  // A file the program left in its directory; empty when there is none.
  std::string file(const char* name) const {
    std::ifstream in(run_.directory() / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // Reads to the end of the output and waits for the program; its wait
  // status, nothing when it did not end within timeoutMs.
  std::optional<int> end(int timeoutMs = 10000) {
    return run_.end(std::chrono::milliseconds(timeoutMs));
  }

 private:
  testing::VirtualTerminal vt_;
  testing::ProgramRun run_;
};

bool hasTerminfoEntry(const char* name) {
  return platform::TerminalCapabilities::fromTerminfo(name).has_value();
}

std::size_t count(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

// Bytes shown with their escapes spelt out, for the messages.
std::string visible(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------

// The start query's parts (platform/terminal/terminal_start_query.hpp).
const std::string kAskName = "\x1b[>0q";
const std::string kAskKeys = "\x1b[?u\x1b[?4m";
const std::string kAskCursor = "\x1bP$q q\x1b\\";
const std::string kAskEnd = "\x1b[c";

struct TerminalCase {
  const char* name = "";
  const char* entry = "";    // TERM
  Variables variables = {};  // what the terminal sets besides
  std::string query = {};    // what the program asks at start
  std::string answer = {};   // what the terminal answers
  std::string keyModeOn = {}, keyModeOff = {};
  // The key mode depends on the answers (the terminal's name or its key
  // mode is asked): it goes on once they are in, after the title's first
  // frame, which does not wait for them; otherwise right after smkx.
  bool keyModeWithAnswers = false;
  // The entry's smkx and rmkx: keypad-transmit mode on at start, before
  // the key mode's bytes; off at the end, before the cursor is shown (the
  // restore below has it).
  std::string keypadOn = {}, keypadOff = {};
  // The end: sgr0, the cursor on a line of its own (kErase or
  // kNewLine), then the rest (the cursor shown); at a crash with the
  // editor's cursor on the screen, its style given back too (the normal end
  // has given it back with its last frame).
  std::string attributesOff = {}, restore = {}, styleBack = {};
  int cursorStyle = -1;  // as the terminal's DECSCUSR reads at the end, -1 never set
  int linuxCursor = -1;  // the Linux console's CSI ? n c at the end, -1 never sent
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
  *os << c.name;
}

// After sgr0 the cursor goes to the start of a line of its own, and the
// screen from there on is erased (ed) in the terminal's own colours: from
// the row it stands on where that is column 1 of a row that shows nothing
// (after the farewell, after a report's key wait), else from the next one,
// by CR LF (whose LF the terminal's output processing sends as CR LF).
const std::string kErase = "\x1b[J";
const std::string kNewLine = "\r\r\n" + kErase;
const std::string kXtermAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
// The cursor keys' part (DECCKM) of the smkx and rmkx of the xterm,
// mlterm, screen, tmux and st entries; their keypad part (DECKPAM), which
// would make the keypad's arrows with Num Lock off send its digits' bytes,
// is not sent (rxvt-unicode's smkx has nothing else).
const std::string kXtermKeypadOn = "\x1b[?1h", kXtermKeypadOff = "\x1b[?1l";

const TerminalCase kTerminals[] = {
    // xterm 379 as it answers (measured): its name (asked, as its variable
    // may come from another terminal), a steady block, a VT420's attributes.
    {.name = "xterm",
     .entry = "xterm-256color",
     .variables = {{"XTERM_VERSION", "XTerm(379)"}},
     .query = kAskName + kAskCursor + kAskEnd,
     .answer = "\x1bP>|XTerm(379)\x1b\\\x1bP1$r2 q\x1b\\" + kXtermAttributes,
     .keyModeOn = "\x1b[>4;2m",
     .keyModeOff = "\x1b[>4m",
     .keyModeWithAnswers = true,
     .keypadOn = kXtermKeypadOn,
     .keypadOff = kXtermKeypadOff,
     .attributesOff = "\x1b(B\x1b[m",
     .restore = kXtermKeypadOff + "\x1b[?25h",
     .styleBack = "\x1b[2 q",
     .cursorStyle = 2},
    // The same xterm reached over ssh, where XTERM_VERSION does not go: its
    // name tells. Here its user has a blinking underline, which it reports
    // as 4 (the resource's blinking is not in the answer), and which goes
    // back.
    {.name = "xtermAsked",
     .entry = "xterm-256color",
     .query = kAskName + kAskKeys + kAskCursor + kAskEnd,
     .answer = "\x1bP>|XTerm(379)\x1b\\\x1b[>4;0m\x1bP1$r4 q\x1b\\" + kXtermAttributes,
     .keyModeOn = "\x1b[>4;2m",
     .keyModeOff = "\x1b[>4m",
     .keyModeWithAnswers = true,
     .keypadOn = kXtermKeypadOn,
     .keypadOff = kXtermKeypadOff,
     .attributesOff = "\x1b(B\x1b[m",
     .restore = kXtermKeypadOff + "\x1b[?25h",
     .styleBack = "\x1b[4 q",
     .cursorStyle = 4},
    // kitty 0.26 over ssh: its name, its flags, 1 for the style while
    // nothing is set; DECSCUSR 0 gives its user's cursor back.
    {.name = "kittyAsked",
     .entry = "xterm-256color",
     .query = kAskName + kAskKeys + kAskCursor + kAskEnd,
     .answer = "\x1bP>|kitty(0.26.5)\x1b\\\x1b[?0u\x1bP1$r1 q\x1b\\\x1b[?62;c",
     .keyModeOn = "\x1b[>1u",
     .keyModeOff = "\x1b[<u",
     .keyModeWithAnswers = true,
     .keypadOn = kXtermKeypadOn,
     .keypadOff = kXtermKeypadOff,
     .attributesOff = "\x1b(B\x1b[m",
     .restore = kXtermKeypadOff + "\x1b[?25h",
     .styleBack = "\x1b[0 q",
     .cursorStyle = 0},
    // rxvt-unicode 9.30 does not report its style and takes DECSCUSR 0 as
    // a blinking block: it is asked nothing and its cursor never changes.
    {.name = "rxvtUnicode",
     .entry = "rxvt-unicode-256color",
     .variables = {{"COLORTERM", "rxvt-xpm"}},
     .attributesOff = "\x1b[m\x1b(B",
     .restore = "\x1b[?25h"},
    // mlterm 3.9 reports its style (2 with blinking off, measured).
    {.name = "mlterm",
     .entry = "mlterm",
     .variables = {{"MLTERM", "3.9.3"}},
     .query = kAskKeys + kAskCursor + kAskEnd,
     .answer = "\x1bP1$r2 q\x1b\\\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
     .keypadOn = kXtermKeypadOn,
     .keypadOff = kXtermKeypadOff,
     .attributesOff = "\x1b[m\x1b(B",
     .restore = kXtermKeypadOff + "\x1b[?25h",
     .styleBack = "\x1b[2 q",
     .cursorStyle = 2},
    // st 0.9 answers the attributes only: no key mode, the shape left alone;
    // its cursor keys go into transmit mode (its Insert and Delete keep
    // their local forms, which are read).
    {.name = "st",
     .entry = "st-256color",
     .query = kAskName + kAskKeys + kAskCursor + kAskEnd,
     .answer = "\x1b[?6c",
     .keypadOn = kXtermKeypadOn,
     .keypadOff = kXtermKeypadOff,
     .attributesOff = "\x1b[0m",
     .restore = kXtermKeypadOff + "\x1b[?25h"},
    // GNU screen passes DECSCUSR on but turns 0 into the outer terminal's
    // reset and prints a DECRQSS as text: asked nothing, shape left alone.
    {.name = "screen",
     .entry = "screen-256color",
     .variables = {{"STY", "4242.pts-1.host"}},
     .keypadOn = kXtermKeypadOn,
     .keypadOff = kXtermKeypadOff,
     .attributesOff = "\x1b[m\x0f",
     .restore = kXtermKeypadOff + "\x1b[?25h"},
    // tmux 3.3a: asked its style, which it does not report (3.3a answers the
    // attributes only): left alone. It takes modifyOtherKeys as the request
    // for its extended keys.
    {.name = "tmux",
     .entry = "tmux-256color",
     .variables = {{"TMUX", "tmux-socket,4242,0"}},
     .query = kAskCursor + kAskEnd,
     .answer = "\x1b[?1;2c",
     .keyModeOn = "\x1b[>4;2m",
     .keyModeOff = "\x1b[>4m",
     .keypadOn = kXtermKeypadOn,
     .keypadOff = kXtermKeypadOff,
     .attributesOff = "\x1b[m\x0f",
     .restore = kXtermKeypadOff + "\x1b[?25h"},
    // The Linux console is asked nothing; its cnorm also gives back the
    // cursor size that its civis and the editor's cursors changed.
    {.name = "linuxConsole",
     .entry = "linux",
     .attributesOff = "\x1b[m\x0f",
     .restore = "\x1b[?25h",
     .styleBack = "\x1b[?0c",
     .linuxCursor = 0},
    // kitty in its own window: asked its name all the same (the variable
    // would be there in a terminal started from it).
    {.name = "kitty",
     .entry = "xterm-256color",
     .variables = {{"KITTY_WINDOW_ID", "1"}},
     .query = kAskName + kAskCursor + kAskEnd,
     .answer = "\x1bP>|kitty(0.26.5)\x1b\\\x1bP1$r1 q\x1b\\\x1b[?62;c",
     .keyModeOn = "\x1b[>1u",
     .keyModeOff = "\x1b[<u",
     .keyModeWithAnswers = true,
     .keypadOn = kXtermKeypadOn,
     .keypadOff = kXtermKeypadOff,
     .attributesOff = "\x1b(B\x1b[m",
     .restore = kXtermKeypadOff + "\x1b[?25h",
     .styleBack = "\x1b[0 q",
     .cursorStyle = 0},
};

enum class WayOut { normalEnd, userBreak, stopSignal, crash };

// The restore bytes of a way out from the menu's prompt: after the farewell
// and after the break's key wait the cursor stands at column 1 of an empty
// row; a signal there leaves it behind the prompt.
std::string restoreOf(const TerminalCase& c, WayOut way) {
  const bool atLineStart = way == WayOut::normalEnd || way == WayOut::userBreak;
  return c.attributesOff + (atLineStart ? kErase : kNewLine) + c.restore;
}

struct RunResult {
  std::string output;
  std::optional<int> status;
  std::string startFailure;  // what did not show up, when something did not
};

Variables variablesFor(const TerminalCase& c) {
  Variables variables = c.variables;
  variables.emplace_back("TERM", c.entry);
  return variables;
}

// The start as a user makes it: the title, a key, the menu's prompt with the
// editor's cursor. What did not show up; empty when all did.
std::string toMenuPrompt(ProgramOnPty& program, const TerminalCase& c) {
  if (!program.started()) return "the program did not start";
  auto rowHas = [](int row, std::string_view text) {
    return [=](const ProgramOnPty& p) {
      return p.screen().rowText(row).find(text) != std::string::npos;
    };
  };
  std::string failure;
  if (!c.query.empty()) {
    if (!program.readUntil([](const ProgramOnPty& p) { return !p.screen().replies.empty(); })) {
      failure = "no query";
    }
    program.type(c.answer);
  }
  if (!program.readUntil(rowHas(23, "Press Any Key"))) failure = "no title";
  program.type("x");
  // The editor's cursor is shown once the prompt waits for a key.
  if (!program.readUntil([&](const ProgramOnPty& p) {
        return rowHas(16, "Where To:")(p) && p.screen().cursorVisible();
      })) {
    failure = "no menu";
  }
  return failure;
}

// The run to the menu's prompt, then the way out.
RunResult runOn(const TerminalCase& c, WayOut way) {
  ProgramOnPty program(variablesFor(c));
  RunResult run;
  run.startFailure = toMenuPrompt(program, c);
  if (!program.started()) return run;
  switch (way) {
    case WayOut::normalEnd: program.type("q\r"); break;
    case WayOut::userBreak: program.type("\x03"); break;
    case WayOut::stopSignal: program.signal(SIGTERM); break;
    case WayOut::crash: program.signal(SIGQUIT); break;
  }
  if (way == WayOut::userBreak) {
    // The report waits for a key, dropping what was typed before it is
    // shown: a key until it ends.
    for (int i = 0; i < 50 && !run.status; ++i) {
      program.type("x");
      run.status = program.end(200);
    }
  }
  run.status = program.end();
  run.output = program.output();
  return run;
}

class StartAndExit : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(StartAndExit, KeyModeOnAtStartOffAtExitCursorGivenBack) {
  const TerminalCase& c = GetParam();
  if (!hasTerminfoEntry(c.entry)) {
    GTEST_SKIP() << "no terminfo entry " << c.entry << " (Debian's ncurses-term has it)";
  }
  const RunResult run = runOn(c, WayOut::normalEnd);
  ASSERT_EQ(run.startFailure, "") << visible(run.output);
  ASSERT_TRUE(run.status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << *run.status;

  const std::string start = c.query + c.keypadOn + (c.keyModeWithAnswers ? "" : c.keyModeOn);
  EXPECT_EQ(visible(run.output.substr(0, start.size())), visible(start)) << "sent at start";
  if (c.keyModeWithAnswers) {
    // After the title is drawn, before the editor's cursor is first shown.
    const std::size_t title = run.output.find("Press Any Key");
    const std::size_t on = run.output.find(c.keyModeOn);
    const std::size_t cursor = run.output.find("\x1b[?25h");
    ASSERT_NE(title, std::string::npos);
    EXPECT_TRUE(on != std::string::npos && on > title && on < cursor)
        << "the key mode at " << on << ", the title at " << title << ", the cursor at " << cursor;
  }
  const std::string exit = restoreOf(c, WayOut::normalEnd) + c.keyModeOff;
  ASSERT_GE(run.output.size(), exit.size());
  EXPECT_EQ(visible(run.output.substr(run.output.size() - exit.size())), visible(exit))
      << "sent at exit";
  if (!c.keypadOn.empty()) {
    EXPECT_EQ(count(run.output, c.keypadOn), 1u) << "keypad-transmit mode on once";
    EXPECT_EQ(count(run.output, c.keypadOff), 1u) << "and off once";
  }
  if (!c.keyModeOn.empty()) {
    EXPECT_EQ(count(run.output, c.keyModeOn), 1u) << "switched on once";
    EXPECT_EQ(count(run.output, c.keyModeOff), 1u) << "switched off once";
  }

  testing::VirtualTerminal vt;
  vt.feed(run.output);
  EXPECT_EQ(vt.modifyOtherKeys(), 0);
  EXPECT_EQ(vt.kittyFlags(), 0);
  EXPECT_FALSE(vt.applicationKeypad());
  EXPECT_FALSE(vt.applicationCursorKeys());
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursorStyle(), c.cursorStyle) << "the cursor's style at the end";
  EXPECT_EQ(vt.cursorBlink(), -1) << "blinking is the user's";
  EXPECT_EQ(vt.linuxCursor(), c.linuxCursor);
}

INSTANTIATE_TEST_SUITE_P(Terminals, StartAndExit, ::testing::ValuesIn(kTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way out switches the key mode off and gives the cursor back: the
// normal end, a break, a stop signal from outside, a crash (SIGQUIT: the
// emergency restore, with the editor's cursor still on the screen).

const TerminalCase& terminalNamed(std::string_view name) {
  for (const TerminalCase& c : kTerminals)
    if (c.name == name) return c;
  throw std::invalid_argument("no terminal case " + std::string(name));
}

struct WayOutCase {
  const char* name;
  const char* terminal;
  WayOut way;
};

void PrintTo(const WayOutCase& c, std::ostream* os) {
  *os << c.name;
}

class WayOutOfTheRun : public ::testing::TestWithParam<WayOutCase> {};

TEST_P(WayOutOfTheRun, SwitchesTheKeyModeOffAndGivesTheCursorBack) {
  const WayOutCase& w = GetParam();
  const TerminalCase& c = terminalNamed(w.terminal);
  if (!hasTerminfoEntry(c.entry)) {
    GTEST_SKIP() << "no terminfo entry " << c.entry << " (Debian's ncurses-term has it)";
  }
  const RunResult run = runOn(c, w.way);
  ASSERT_EQ(run.startFailure, "") << visible(run.output);
  ASSERT_TRUE(run.status.has_value()) << "the program did not end";
  if (w.way == WayOut::crash) {
    EXPECT_TRUE(WIFSIGNALED(*run.status) && WTERMSIG(*run.status) == SIGQUIT) << *run.status;
  } else {
    EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << *run.status;
  }
  const std::string exit =
      restoreOf(c, w.way) + (w.way == WayOut::crash ? c.styleBack : std::string()) + c.keyModeOff;
  ASSERT_GE(run.output.size(), exit.size());
  EXPECT_EQ(visible(run.output.substr(run.output.size() - exit.size())), visible(exit));
  testing::VirtualTerminal vt;
  vt.feed(run.output);
  EXPECT_EQ(vt.modifyOtherKeys(), 0);
  EXPECT_EQ(vt.kittyFlags(), 0);
  EXPECT_FALSE(vt.applicationKeypad());
  EXPECT_FALSE(vt.applicationCursorKeys());
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursorStyle(), c.cursorStyle);
  EXPECT_EQ(vt.linuxCursor(), c.linuxCursor);
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, WayOutOfTheRun,
    ::testing::Values(WayOutCase{"xtermBreak", "xterm", WayOut::userBreak},
                      WayOutCase{"xtermStopSignal", "xterm", WayOut::stopSignal},
                      WayOutCase{"xtermCrash", "xterm", WayOut::crash},
                      WayOutCase{"kittyCrash", "kitty", WayOut::crash},
                      WayOutCase{"tmuxStopSignal", "tmux", WayOut::stopSignal},
                      WayOutCase{"tmuxCrash", "tmux", WayOut::crash},
                      WayOutCase{"linuxConsoleCrash", "linuxConsole", WayOut::crash},
                      WayOutCase{"stBreak", "st", WayOut::userBreak},
                      WayOutCase{"stCrash", "st", WayOut::crash},
                      WayOutCase{"rxvtUnicodeCrash", "rxvtUnicode", WayOut::crash},
                      WayOutCase{"xtermAskedCrash", "xtermAsked", WayOut::crash}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop for job control from outside at the menu's prompt, and the program
// going on: while it is away the key mode is off and the cursor is the
// user's, as at a crash; then the key mode is on again and the screen is
// back as it was. (The program leads a session of its own here, so the
// kernel drops the stop itself: the bytes are those of a stop and a continue.)
class JobControlStop : public ::testing::TestWithParam<const char*> {};

TEST_P(JobControlStop, KeyModeOffWhileAwayAndOnAgainWithTheScreen) {
  const TerminalCase& c = terminalNamed(GetParam());
  if (!hasTerminfoEntry(c.entry)) {
    GTEST_SKIP() << "no terminfo entry " << c.entry << " (Debian's ncurses-term has it)";
  }
  ProgramOnPty program(variablesFor(c));
  ASSERT_EQ(toMenuPrompt(program, c), "") << visible(program.output());
  const std::string before = program.output();

  program.signal(SIGTSTP);
  const std::string away = restoreOf(c, WayOut::stopSignal) + c.styleBack + c.keyModeOff;
  const std::string again = c.keypadOn + c.keyModeOn;
  ASSERT_TRUE(program.readUntil([&](const ProgramOnPty& p) {
    const std::string_view since = std::string_view(p.output()).substr(before.size());
    return since.find("Where To:") != std::string_view::npos;
  })) << visible(program.output().substr(before.size()));
  const std::string since = program.output().substr(before.size());
  EXPECT_EQ(visible(since.substr(0, away.size() + again.size())), visible(away + again))
      << "given back, then the start sequence again";
  testing::VirtualTerminal whileAway;
  whileAway.feed(before + away);
  EXPECT_FALSE(whileAway.applicationKeypad());
  EXPECT_FALSE(whileAway.applicationCursorKeys());
  EXPECT_EQ(whileAway.modifyOtherKeys(), 0);
  EXPECT_EQ(whileAway.kittyFlags(), 0);
  EXPECT_TRUE(whileAway.cursorVisible());
  EXPECT_EQ(whileAway.cursorStyle(), c.cursorStyle);

  // Once the redraw is through, the terminal is as it was before the stop.
  testing::VirtualTerminal was;
  was.feed(before);
  const auto sameRows = [&](const ProgramOnPty& p) {
    for (int r = 1; r <= 25; ++r) {
      if (p.screen().rowText(r) != was.rowText(r)) return false;
    }
    return p.screen().row() == was.row() && p.screen().column() == was.column();
  };
  EXPECT_TRUE(program.readUntil(sameRows)) << "the screen was not drawn again";
  const testing::VirtualTerminal& now = program.screen();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(now.rowText(r), was.rowText(r)) << "row " << r;
  EXPECT_EQ(now.row(), was.row());
  EXPECT_EQ(now.column(), was.column());
  EXPECT_EQ(now.modifyOtherKeys(), was.modifyOtherKeys());
  EXPECT_EQ(now.kittyFlags(), was.kittyFlags());
  EXPECT_EQ(now.applicationKeypad(), was.applicationKeypad());
  EXPECT_EQ(now.applicationCursorKeys(), was.applicationCursorKeys());
  EXPECT_EQ(now.cursorStyle(), was.cursorStyle());

  program.type("q\r");
  const std::optional<int> status = program.end();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  const std::string exit = restoreOf(c, WayOut::normalEnd) + c.keyModeOff;
  ASSERT_GE(program.output().size(), exit.size());
  EXPECT_EQ(visible(program.output().substr(program.output().size() - exit.size())), visible(exit));
}

INSTANTIATE_TEST_SUITE_P(Terminals, JobControlStop,
                         ::testing::Values("xterm", "kitty", "tmux", "linuxConsole", "st",
                                           "rxvtUnicode"),
                         [](const auto& info) { return std::string(info.param); });

// From the title on: types every key of the applicant's whole run, waits
// for the end and checks the record it leaves (recorded's).
void typeTheFormThroughAndExpectTheRecord(ProgramOnPty& program,
                                          const testing::TestApplicant& typed,
                                          const testing::TestApplicant& recorded) {
  ASSERT_TRUE(program.readUntil([](const ProgramOnPty& p) {
    return p.screen().rowText(23).find("Press Any Key") != std::string::npos;
  })) << "no title";
  program.type(typed.keys());
  const std::optional<int> status = program.end(20000);
  ASSERT_TRUE(status.has_value()) << "the program did not end: " << visible(program.output());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(visible(program.file("JOHNNY")), visible(recorded.record()));
}

// An answer to the start query that a slow link cuts in two: the rest comes
// after a gap far longer than a key's escape timeout, in the middle of the
// terminal's name or right after an Esc, within the query's wait or after
// it. The cut answer is still an answer: no key at the title, nothing in
// "Where To:", and the whole run leaves the record a clean run leaves.
struct SplitAnswerCase {
  const char* name;
  std::size_t cutAt;  // bytes of the answer before the gap
  int gapMs;
};

void PrintTo(const SplitAnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitStartAnswer : public ::testing::TestWithParam<SplitAnswerCase> {};

TEST_P(SplitStartAnswer, LeavesTheRecordOfACleanRun) {
  const SplitAnswerCase& c = GetParam();
  const TerminalCase& xterm = kTerminals[0];
  if (!hasTerminfoEntry(xterm.entry)) GTEST_SKIP() << "no terminfo entry " << xterm.entry;
  ProgramOnPty program(variablesFor(xterm));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.readUntil([](const ProgramOnPty& p) { return !p.screen().replies.empty(); }))
      << "no query";
  program.type(xterm.answer.substr(0, c.cutAt));
  program.readFor(std::chrono::milliseconds(c.gapMs));
  program.type(xterm.answer.substr(c.cutAt));
  const testing::TestApplicant applicant;
  typeTheFormThroughAndExpectTheRecord(program, applicant, applicant);
}

// "\eP>|XTerm(379)\e\\" is the answer's first 16 bytes.
INSTANTIATE_TEST_SUITE_P(Gaps, SplitStartAnswer,
                         ::testing::Values(SplitAnswerCase{"noGap", 0, 0},
                                           SplitAnswerCase{"nameCutInItsMiddle100ms", 7, 100},
                                           SplitAnswerCase{"nameCutInItsMiddle400ms", 7, 400},
                                           SplitAnswerCase{"cutAfterTheEsc60ms", 1, 60},
                                           SplitAnswerCase{"attributesCutAfterTheMarker300ms", 30,
                                                           300}),
                         [](const auto& info) { return std::string(info.param.name); });

// A name pasted under UTF-8 whose arrows, bullet, note and inverse bullet
// are the glyphs of Ctrl-Z, Esc, Ctrl-G, Enter and Backspace: the glyphs
// are characters, those five refused, so every answer stays on its own
// question and the record's lines are whole.
TEST(PastedGlyphs, ControlCodeGlyphsInANameLeaveTheRecordsLinesWhole) {
  const TerminalCase& xterm = kTerminals[0];
  if (!hasTerminfoEntry(xterm.entry)) GTEST_SKIP() << "no terminfo entry " << xterm.entry;
  Variables variables = variablesFor(xterm);
  variables.emplace_back("LANG", "C.UTF-8");
  ProgramOnPty program(variables);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.readUntil([](const ProgramOnPty& p) { return !p.screen().replies.empty(); }))
      << "no query";
  program.type(xterm.answer);
  testing::TestApplicant pasted;
  pasted.realName =
      "A\u2192B\u2190[31mRED\u2190]0;pwned\u2022\u266a\u25d8Z";  // A→B←[31mRED←]0;pwned•♪◘Z
  typeTheFormThroughAndExpectTheRecord(program, pasted, {.realName = "AB[31mRED]0;pwnedZ"});
}

}  // namespace
}  // namespace crform
