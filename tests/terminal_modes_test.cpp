// What the program asks of the terminal at start: which terminals are known
// to take what (the known-terminal table), the query sent to the others and
// its answers read among keys typed meanwhile, the asking itself on a
// pseudo-terminal, and the display switching the key mode on and off.

#include "platform/terminal_modes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/terminal_caps.hpp"
#include "platform/terminal_features.hpp"
#include "platform/terminal_glyphs.hpp"
#include "platform/terminal_renderer.hpp"
#include "platform/terminal_session.hpp"
#include "tests/pty_pair.hpp"

namespace crform::platform {
namespace {

using testing::PtyPair;

struct KnownCase {
  const char* name;
  TerminalEnvironment env;
  bool cursorStyle;
  int ownCursorStyle;
  std::optional<KeyMode> keys;  // none: asked
};

void PrintTo(const KnownCase& c, std::ostream* os) {
  *os << c.name;
}

TerminalEnvironment termOnly(const char* term) {
  TerminalEnvironment env;
  env.term = term;
  return env;
}

TerminalEnvironment withVariable(const char* term, std::string TerminalEnvironment::*variable,
                                 const char* value) {
  TerminalEnvironment env = termOnly(term);
  env.*variable = value;
  return env;
}

using Env = TerminalEnvironment;
using enum KeyMode;

const KnownCase kKnownCases[] = {
    {"xterm", withVariable("xterm-256color", &Env::xtermVersion, "XTerm(379)"), true, 2,
     modifyOtherKeys},
    {"xtermOverSsh", termOnly("xterm-256color"), false, 0, std::nullopt},
    {"tmuxPane", withVariable("screen-256color", &Env::tmux, "tmux-socket,1,0"), true, 0,
     tmuxExtendedKeys},
    {"tmuxOverSsh", termOnly("tmux-256color"), true, 0, tmuxExtendedKeys},
    // tmux's panes inherit the variables of the terminal tmux started in.
    {"tmuxInXterm", withVariable("tmux-256color", &Env::xtermVersion, "XTerm(379)"), true, 0,
     tmuxExtendedKeys},
    {"screenWindow", withVariable("screen.xterm-256color", &Env::screen, "1234.pts-0.host"), true,
     0, none},
    {"linuxConsole", termOnly("linux"), false, 0, none},
    {"rxvtUnicode", termOnly("rxvt-unicode-256color"), true, 2, none},
    {"vte", withVariable("xterm-256color", &Env::vteVersion, "7006"), true, 0, none},
    {"kitty", termOnly("xterm-kitty"), true, 0, kitty},
    {"kittyOverSsh", withVariable("xterm-256color", &Env::kittyWindow, "1"), true, 0, kitty},
    {"foot", termOnly("foot"), true, 0, kitty},
    {"mlterm", termOnly("mlterm"), true, 0, std::nullopt},
    {"wezterm", withVariable("xterm-256color", &Env::termProgram, "WezTerm"), true, 0,
     std::nullopt},
};

class KnownTerminal : public ::testing::TestWithParam<KnownCase> {};

TEST_P(KnownTerminal, TakesWhatItIsKnownToTake) {
  const KnownCase& c = GetParam();
  const TerminalFeatures f = knownFeatures(c.env);
  EXPECT_EQ(f.cursorStyle, c.cursorStyle);
  EXPECT_EQ(f.ownCursorStyle, c.ownCursorStyle);
  EXPECT_EQ(f.keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Terminals, KnownTerminal, ::testing::ValuesIn(kKnownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The query and its answers.

TEST(StartQuery, AsksOnlyWhatIsNotKnownAndEndsWithTheDeviceAttributes) {
  EXPECT_EQ(StartQuery(true, true).request(), "\x1b[?u\x1b[?4m\x1bP$q q\x1b\\\x1b[c");
  EXPECT_EQ(StartQuery(true, false).request(), "\x1b[?u\x1b[?4m\x1b[c");
  EXPECT_EQ(StartQuery(false, true).request(), "\x1bP$q q\x1b\\\x1b[c");
  EXPECT_EQ(StartQuery(false, false).request(), "");
}

struct AnswerCase {
  const char* name;
  const char* bytes;  // what the terminal sent, answers and keys
  bool complete;
  KeyMode keyMode;
  std::optional<int> cursorStyle;
  const char* typed;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

const AnswerCase kAnswerCases[] = {
    // As xterm 379 answers: modifyOtherKeys at level 0 (its resource), a
    // steady block, a VT420's attributes.
    {"xterm", "\x1b[>4;0m\x1bP1$r2 q\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", true,
     modifyOtherKeys, 2, ""},
    // As kitty does; it takes modifyOtherKeys too, but the protocol is preferred.
    {"kitty", "\x1b[?0u\x1b[>4;0m\x1bP1$r1 q\x1b\\\x1b[?62;c", true, kitty, 1, ""},
    // As rxvt-unicode answers: the attributes only.
    {"rxvtUnicode", "\x1b[?1;2c", true, none, std::nullopt, ""},
    // A refused DECRQSS.
    {"noStyle", "\x1bP0$r\x1b\\\x1b[?1;2c", true, none, std::nullopt, ""},
    // Keys typed before and between the answers stay, in order.
    {"keysBetween", "a\x1b[A\x1b[>4;1mb\x1bP1$r4 q\x1b\\\rc\x1b[?62c", true, modifyOtherKeys, 4,
     "a\x1b[Ab\rc"},
    // Before the attributes are in, the wait goes on; an unfinished answer
    // is no answer once the wait is over.
    {"unfinished", "\x1b[?1u\x1bP1$r4", false, kitty, std::nullopt, "\x1bP1$r4"},
    {"loneEsc", "x\x1b", false, none, std::nullopt, "x\x1b"},
};

class StartAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(StartAnswers, AreReadAmongTypedKeys) {
  const AnswerCase& c = GetParam();
  const std::string in = c.bytes;
  StartQuery whole(true, true);
  whole.feed(in);
  StartQuery split(true, true);
  for (char b : in) split.feed(std::string_view(&b, 1));
  for (const StartQuery* q : {&whole, &split}) {
    const TerminalAnswers a = q->answers();
    EXPECT_EQ(q->complete(), c.complete);
    EXPECT_EQ(a.keyMode, c.keyMode);
    EXPECT_EQ(a.cursorStyle, c.cursorStyle);
    EXPECT_EQ(a.typedAhead, c.typed);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, StartAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Asking a terminal in raw mode.

TEST(AskTerminal, AKnownTerminalWithNothingToTellIsNotAsked) {
  PtyPair pty;
  TerminalSession session(pty.slave, false);
  ASSERT_TRUE(session.enterRawMode());
  TerminalFeatures console;  // as the Linux console: no DECSCUSR, no key mode
  console.keys = KeyMode::none;
  const TerminalAnswers a = askTerminal(session, console, false);
  EXPECT_EQ(a.keyMode, KeyMode::none);
  EXPECT_EQ(pty.output(), "");
}

TEST(AskTerminal, AnUnknownTerminalIsAskedAndItsAnswerTaken) {
  PtyPair pty;
  TerminalSession session(pty.slave, false);
  ASSERT_TRUE(session.enterRawMode());
  // The answer waits in the terminal's input already, a key typed before it.
  pty.type("q\x1b[>4;0m\x1bP1$r3 q\x1b\\\x1b[?64;1c");
  ASSERT_TRUE(pty.slaveReadable());
  const TerminalAnswers a = askTerminal(session, TerminalFeatures{}, true);
  EXPECT_EQ(pty.output(), "\x1b[?u\x1b[?4m\x1bP$q q\x1b\\\x1b[c");
  EXPECT_EQ(a.keyMode, KeyMode::modifyOtherKeys);
  EXPECT_EQ(a.cursorStyle, 3);
  EXPECT_EQ(a.typedAhead, "q");
}

TEST(AskTerminal, ATerminalThatNeverAnswersGivesNothingAfterTheWait) {
  PtyPair pty;
  TerminalSession session(pty.slave, false);
  ASSERT_TRUE(session.enterRawMode());
  pty.type("k");
  ASSERT_TRUE(pty.slaveReadable());
  TerminalFeatures tmux;
  tmux.keys = KeyMode::tmuxExtendedKeys;
  const TerminalAnswers a = askTerminal(session, tmux, true, 50);
  EXPECT_EQ(pty.output(), "\x1bP$q q\x1b\\\x1b[c");
  EXPECT_EQ(a.keyMode, KeyMode::tmuxExtendedKeys) << "known, not asked";
  EXPECT_EQ(a.cursorStyle, std::nullopt);
  EXPECT_EQ(a.typedAhead, "k");
}

// ---------------------------------------------------------------------------
// The key mode on the display.

TEST(TerminalDisplay, KeyModeGoesOnAtStartAndOffWithTheRestore) {
  PtyPair pty;
  TerminalSession session(pty.slave, false);
  ASSERT_TRUE(session.enterRawMode());
  TerminalDisplay display(session, TerminalCapabilities::ansi(), GlyphSet::unicode());
  display.switchKeyMode(KeyMode::kitty);
  EXPECT_EQ(pty.output(), "\x1b[>1u");
  // What takes the terminal again after a stop.
  EXPECT_EQ(session.resumeSequence(), "\x1b[>1u");
  session.restore();
  EXPECT_EQ(pty.output(), "\x1b[m\x1b[?25h\x1b[<u");
}

TEST(TerminalDisplay, NoKeyModeSendsNothing) {
  PtyPair pty;
  TerminalSession session(pty.slave, false);
  ASSERT_TRUE(session.enterRawMode());
  TerminalDisplay display(session, TerminalCapabilities::ansi(), GlyphSet::unicode());
  display.switchKeyMode(KeyMode::none);
  EXPECT_EQ(session.resumeSequence(), "");
  session.restore();
  EXPECT_EQ(pty.output(), "\x1b[m\x1b[?25h");
}

}  // namespace
}  // namespace crform::platform
