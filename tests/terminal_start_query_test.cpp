// What the program makes of the terminal at start: which terminals are known
// to take what (the known-terminal table applied over an entry, the profile
// with the answers), the query sent to the others, the asking itself on a
// pseudo-terminal with keys typed meanwhile, the answers taken after the
// first frame while the key source reads, and the display switching the key
// mode on and off.

#include "platform/terminal/terminal_start_query.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/text_screen.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "platform/terminal/terminal_renderer.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "platform/terminal/tty_key_source.hpp"
#include "tests/pty_pair.hpp"

#include <sys/ioctl.h>

namespace crform::platform {
namespace {

using testing::PtyPair;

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

// What each terminal's profile takes over an entry without Ss (the built-in
// ANSI one), before any answer: whether it may change the cursor's shape
// (only where DECSCUSR 0 is the user's setting, until a style is reported),
// what it is asked.
struct KnownCase {
  const char* name;
  TerminalEnvironment env;
  bool cursorStyle;  // DECSCUSR added, with 0 as the user's own
  StartQuestions asked;
  std::optional<KeyMode> keys;  // none: asked
};

void PrintTo(const KnownCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr StartQuestions kAskedNothing{};
constexpr StartQuestions kAskedStyle{.cursorStyle = true};
constexpr StartQuestions kAskedKeysAndStyle{.keyMode = true, .cursorStyle = true};
constexpr StartQuestions kAskedNameAndStyle{.version = true, .cursorStyle = true};
constexpr StartQuestions kAskedAll{.version = true, .keyMode = true, .cursorStyle = true};

const KnownCase kKnownCases[] = {
    // xterm gives back the style it reports; until then the shape is left
    // alone. Its variable may come from the terminal this one started in:
    // it is asked its name.
    {"xterm", withVariable("xterm-256color", &Env::xtermVersion, "XTerm(379)"), false,
     kAskedNameAndStyle, modifyOtherKeys},
    {"xtermOverSsh", termOnly("xterm-256color"), false, kAskedAll, std::nullopt},
    {"tmuxPane", withVariable("screen-256color", &Env::tmux, "tmux-socket,1,0"), false, kAskedStyle,
     tmuxExtendedKeys},
    {"tmuxOverSsh", termOnly("tmux-256color"), false, kAskedStyle, tmuxExtendedKeys},
    // tmux's panes inherit the variables of the terminal tmux started in.
    {"tmuxInXterm", withVariable("tmux-256color", &Env::xtermVersion, "XTerm(379)"), false,
     kAskedStyle, tmuxExtendedKeys},
    // GNU screen cannot give the style back, and prints a DECRQSS as text.
    {"screenWindow", withVariable("screen.xterm-256color", &Env::screen, "1234.pts-0.host"), false,
     kAskedNothing, none},
    {"linuxConsole", termOnly("linux"), false, kAskedNothing, none},
    {"rxvtUnicode", termOnly("rxvt-unicode-256color"), false, kAskedNothing, none},
    {"st", termOnly("st-256color"), false, kAskedAll, std::nullopt},
    {"vte", withVariable("xterm-256color", &Env::vteVersion, "7006"), true, kAskedNameAndStyle,
     none},
    {"konsole", withVariable("xterm-256color", &Env::konsoleVersion, "221203"), true, kAskedAll,
     std::nullopt},
    {"vscode", withVariable("xterm-256color", &Env::termProgram, "vscode"), true, kAskedAll,
     std::nullopt},
    {"kitty", termOnly("xterm-kitty"), true, kAskedNothing, kitty},
    {"kittyWindow", withVariable("xterm-256color", &Env::kittyWindow, "1"), true,
     kAskedNameAndStyle, kitty},
    {"foot", termOnly("foot"), true, kAskedNothing, kitty},
    {"alacritty", termOnly("alacritty"), true, {.keyMode = true}, std::nullopt},
    {"mlterm", termOnly("mlterm"), false, kAskedKeysAndStyle, std::nullopt},
    {"wezterm", withVariable("xterm-256color", &Env::termProgram, "WezTerm"), true, kAskedAll,
     std::nullopt},
};

// The key mode's bytes, as each is switched on and off.
struct KeyModeBytes {
  const char* on;
  const char* off;
  bool ctrlHTold;
};

KeyModeBytes bytesOf(KeyMode mode) {
  switch (mode) {
    case none: return {"", "", false};
    case modifyOtherKeys: return {"\x1b[>4;2m", "\x1b[>4m", true};
    case tmuxExtendedKeys: return {"\x1b[>4;2m", "\x1b[>4m", false};
    case kitty: return {"\x1b[>1u", "\x1b[<u", true};
  }
  return {};
}

class KnownTerminal : public ::testing::TestWithParam<KnownCase> {};

TEST_P(KnownTerminal, TakesWhatItIsKnownToTakeAndIsAskedTheRest) {
  const KnownCase& c = GetParam();
  const TerminalProfile p =
      TerminalProfile::forLocalTerminal(c.env, TerminalCapabilities::ansi(), {});
  EXPECT_EQ(p.caps.setCursorStyle, c.cursorStyle ? "\x1b[%p1%d q" : "");
  EXPECT_EQ(p.caps.ownCursorStyle, 0);
  EXPECT_EQ(p.questions.version, c.asked.version) << "asked its name";
  EXPECT_EQ(p.questions.keyMode, c.asked.keyMode) << "asked its key mode";
  EXPECT_EQ(p.questions.keyMode, !c.keys.has_value());
  EXPECT_EQ(p.questions.cursorStyle, c.asked.cursorStyle) << "asked its cursor style";
  // Not yet answered: a key mode that is asked is none until it is.
  const KeyMode mode = c.keys.value_or(none);
  EXPECT_EQ(p.keyMode, mode);
  EXPECT_EQ(p.caps.keyModeOn, bytesOf(mode).on);
  EXPECT_EQ(p.caps.keyModeOff, bytesOf(mode).off);
  EXPECT_EQ(p.keys.ctrlHTold, bytesOf(mode).ctrlHTold);

  // With the keys from a redirected standard input nothing is asked and no
  // key mode goes on; the cursor is still the terminal's.
  const TerminalProfile display =
      TerminalProfile::forLocalTerminal(c.env, TerminalCapabilities::ansi(), {}, false);
  EXPECT_FALSE(display.questions.any());
  EXPECT_EQ(display.keyMode, none);
  EXPECT_EQ(display.caps.keyModeOn, "");
  EXPECT_EQ(display.caps.keyModeOff, "");
  EXPECT_EQ(display.caps.keypadTransmit, "");
  EXPECT_EQ(display.caps.keypadLocal, "");
  EXPECT_EQ(display.caps.setCursorStyle, p.caps.setCursorStyle);
}

INSTANTIATE_TEST_SUITE_P(Terminals, KnownTerminal, ::testing::ValuesIn(kKnownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the answers make of a terminal; a known key mode is kept whatever is
// answered. A reported style other than 0 goes back where the terminal is
// not known to leave the shape to DECSCUSR 0 or to be unable to give it back.
TEST(TerminalProfile, TakesTheAnswersForWhatIsNotKnown) {
  struct Case {
    const char* name;
    TerminalEnvironment env;
    TerminalAnswers answers;
    KeyMode mode;
    bool shapes;  // changes the cursor's shape
    int ownCursorStyle;
  };
  const Case cases[] = {
      {"nothing said", termOnly("xterm-256color"), {}, none, false, 0},
      {"modifyOtherKeys",
       termOnly("xterm-256color"),
       {"", false, true, 1},
       modifyOtherKeys,
       true,
       1},
      {"both: kitty preferred", termOnly("xterm-256color"), {"", true, true, 4}, kitty, true, 4},
      {"style 0 is no report", termOnly("xterm-256color"), {"", false, false, 0}, none, false, 0},
      {"kitty", termOnly("wezterm"), {"", true, false, std::nullopt}, kitty, true, 0},
      {"known mode kept",
       termOnly("tmux-256color"),
       {"", true, true, 3},
       tmuxExtendedKeys,
       true,
       3},
      {"tmux reporting its reset",
       termOnly("tmux-256color"),
       {"", false, false, 0},
       tmuxExtendedKeys,
       false,
       0},
      {"rxvt-unicode left alone", termOnly("rxvt-unicode"), {"", false, false, 6}, none, false, 0},
      {"screen left alone", termOnly("screen"), {"", false, false, 4}, none, false, 0},
      {"kitty's 1 means none set", termOnly("xterm-kitty"), {"", false, false, 1}, kitty, true, 0},
      {"mlterm reports its own", termOnly("mlterm"), {"", false, false, 2}, none, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalProfile p =
        TerminalProfile::forLocalTerminal(c.env, TerminalCapabilities::ansi(), c.answers);
    EXPECT_EQ(p.keyMode, c.mode);
    EXPECT_EQ(p.caps.keyModeOn, bytesOf(c.mode).on);
    EXPECT_EQ(p.caps.keyModeOff, bytesOf(c.mode).off);
    EXPECT_EQ(p.keys.ctrlHTold, bytesOf(c.mode).ctrlHTold);
    EXPECT_EQ(!p.caps.setCursorStyle.empty(), c.shapes);
    EXPECT_EQ(p.caps.ownCursorStyle, c.ownCursorStyle);
  }
}

// The terminal's XTVERSION answer names its row, before the variables (which
// a terminal started from another inherits): each known answer, none, and
// one that names no terminal.
TEST(TerminalProfile, TheTerminalsNameWinsOverTheEnvironment) {
  struct Case {
    const char* version;
    KeyMode mode;  // with no key mode answered
    bool shapes;   // with the answered style 3 (blinking underline)
    int ownCursorStyle;
  };
  const Case cases[] = {
      {"XTerm(379)", modifyOtherKeys, true, 3},
      {"kitty(0.26.5)", kitty, true, 0},
      {"foot(1.13.1)", kitty, true, 0},
      {"WezTerm 20240203-110809-5046fc22", none, true, 0},
      {"Konsole 22.12.3", none, true, 0},
      {"tmux 3.3a", tmuxExtendedKeys, true, 3},
      {"xterm.js(5.3.0)", none, true, 0},
      {"VTE(7600)", none, true, 0},
      {"mlterm(3.9.3)", none, true, 3},
      // None or a name not in the table: the environment's row (here VTE's,
      // inherited).
      {"", none, true, 0},
      {"Unknown(1.0)", none, true, 0},
      {"xterm", none, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const TerminalEnvironment env = withVariable("xterm-256color", &Env::vteVersion, "7006");
    const TerminalProfile p = TerminalProfile::forLocalTerminal(env, TerminalCapabilities::ansi(),
                                                                {c.version, false, false, 3});
    EXPECT_EQ(p.keyMode, c.mode);
    EXPECT_EQ(!p.caps.setCursorStyle.empty(), c.shapes);
    EXPECT_EQ(p.caps.ownCursorStyle, c.ownCursorStyle);
  }
}

// Keypad-transmit mode, from each entry's smkx and rmkx, for the cursor
// keys only: the application keypad (Esc =) would make the keypad's arrows
// with Num Lock off type its digits in rxvt-unicode, mlterm and st.
TEST(TerminalProfile, KeypadTransmitModeForTheCursorKeysOnly) {
  struct Case {
    const char* entry;
    const char* on;
    const char* off;
  };
  const Case cases[] = {
      {"st-256color", "\x1b[?1h", "\x1b[?1l"}, {"xterm-256color", "\x1b[?1h", "\x1b[?1l"},
      {"xterm-kitty", "\x1b[?1h", "\x1b[?1l"}, {"tmux-256color", "\x1b[?1h", "\x1b[?1l"},
      {"rxvt-unicode-256color", "", ""},       {"linux", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    std::optional<TerminalCapabilities> entry = TerminalCapabilities::fromTerminfo(c.entry);
    if (!entry)
      GTEST_SKIP() << "no terminfo entry " << c.entry << " (Debian's ncurses-term has it)";
    const TerminalProfile p = TerminalProfile::forLocalTerminal(termOnly(c.entry), entry, {});
    EXPECT_EQ(p.caps.keypadTransmit, c.on);
    EXPECT_EQ(p.caps.keypadLocal, c.off);
    const TerminalProfile display =
        TerminalProfile::forLocalTerminal(termOnly(c.entry), entry, {}, false);
    EXPECT_EQ(display.caps.keypadTransmit, "") << "keys from standard input";
    EXPECT_EQ(display.caps.keypadLocal, "");
  }
}

TEST(TerminalProfile, AnEntryThatCannotAddressTheCursorGivesWayToPlainAnsi) {
  TerminalCapabilities dumb;
  dumb.name = "dumb";
  for (const std::optional<TerminalCapabilities>& entry :
       {std::optional<TerminalCapabilities>(dumb), std::optional<TerminalCapabilities>()}) {
    const TerminalProfile p = TerminalProfile::forLocalTerminal(termOnly("dumb"), entry, {});
    EXPECT_EQ(p.caps.name, TerminalCapabilities::ansi().name);
    EXPECT_FALSE(p.caps.cursorAddress.empty());
  }
}

// Over ssh (SSH_CONNECTION or SSH_TTY set) the bytes of one key may arrive
// in two packets: the keys wait the remote timeout, as a BBS caller's do.
TEST(TerminalProfile, OverSshTheKeysWaitTheRemoteTimeout) {
  TerminalEnvironment env = termOnly("xterm-256color");
  const TerminalKeyOptions local =
      TerminalProfile::forLocalTerminal(env, TerminalCapabilities::ansi(), {}).keys;
  EXPECT_EQ(local.escapeTimeoutMs, TerminalKeyOptions{}.escapeTimeoutMs);
  env.overSsh = true;
  const TerminalKeyOptions remote =
      TerminalProfile::forLocalTerminal(env, TerminalCapabilities::ansi(), {}).keys;
  EXPECT_EQ(remote.escapeTimeoutMs, kRemoteEscapeTimeoutMs);
  EXPECT_FALSE(remote.bbsClient);
}

// ---------------------------------------------------------------------------
// The query and its answers.

TEST(StartQuery, AsksOnlyWhatIsNotKnownAndEndsWithTheDeviceAttributes) {
  EXPECT_EQ(StartQuery(kAskedAll).request(), "\x1b[>0q\x1b[?u\x1b[?4m\x1bP$q q\x1b\\\x1b[c");
  EXPECT_EQ(StartQuery(kAskedNameAndStyle).request(), "\x1b[>0q\x1bP$q q\x1b\\\x1b[c");
  EXPECT_EQ(StartQuery({.keyMode = true}).request(), "\x1b[?u\x1b[?4m\x1b[c");
  EXPECT_EQ(StartQuery(kAskedStyle).request(), "\x1bP$q q\x1b\\\x1b[c");
  EXPECT_EQ(StartQuery(kAskedNothing).request(), "");
}

// ---------------------------------------------------------------------------
// Asking a terminal in raw mode; the keys typed meanwhile are read on by the
// key source, and no byte of an answer, expected or not, whole or garbled,
// reaches it as a key.

struct Asked : ::testing::Test {
  PtyPair pty;
  TerminalSession session{pty.slave, false};
  TerminalKeyDecoder decoder;
  void SetUp() override { ASSERT_TRUE(session.enterRawMode()); }

  // What the key source gives after the query: the keys up to the first
  // Enter.
  std::vector<Key> keysUpToEnter() {
    TtyKeySource keys(session, nullptr, std::move(decoder));
    std::vector<Key> got;
    while (got.empty() || got.back() != Key::character(13)) {
      const std::optional<Key> key = keys.nextKey();
      if (!key) break;
      got.push_back(*key);
    }
    return got;
  }
};

TEST_F(Asked, NothingToFindOutAsksNothing) {
  const TerminalAnswers a = askTerminal(session, kAskedNothing, decoder);
  EXPECT_FALSE(a.kitty);
  EXPECT_FALSE(a.modifyOtherKeys);
  EXPECT_EQ(a.cursorStyle, std::nullopt);
  EXPECT_EQ(pty.output(), "");
}

TEST_F(Asked, AnUnknownTerminalIsAskedAndItsAnswersTaken) {
  // The answers wait in the terminal's input already, a key typed before them.
  pty.type("q\x1bP>|XTerm(379)\x1b\\\x1b[>4;0m\x1bP1$r3 q\x1b\\\x1b[?64;1c");
  ASSERT_TRUE(pty.slaveReadable());
  const TerminalAnswers a = askTerminal(session, kAskedAll, decoder);
  EXPECT_EQ(pty.output(), "\x1b[>0q\x1b[?u\x1b[?4m\x1bP$q q\x1b\\\x1b[c");
  EXPECT_EQ(a.version, "XTerm(379)");
  EXPECT_FALSE(a.kitty);
  EXPECT_TRUE(a.modifyOtherKeys);
  EXPECT_EQ(a.cursorStyle, 3);
  pty.type("\r");
  EXPECT_EQ(keysUpToEnter(), (std::vector<Key>{Key::character('q'), Key::character(13)}));
}

TEST_F(Asked, ATerminalThatNeverAnswersGivesNothingAfterTheWait) {
  pty.type("k");
  ASSERT_TRUE(pty.slaveReadable());
  const TerminalAnswers a = askTerminal(session, kAskedStyle, decoder, 50);
  EXPECT_EQ(pty.output(), "\x1bP$q q\x1b\\\x1b[c");
  EXPECT_EQ(a.cursorStyle, std::nullopt);
  pty.type("\r");
  EXPECT_EQ(keysUpToEnter(), (std::vector<Key>{Key::character('k'), Key::character(13)}));
}

// Garbage and stray answers around the real ones, then a key typed at the
// menu prompt: "1" and Enter arrive, nothing else does.
TEST(AskedWithGarbage, RepliesNeverBecomeKeysAndTheTypedKeyArrives) {
  struct Case {
    const char* name;
    const char* reply;  // before the device attributes
  };
  const Case cases[] = {
      {"garbled cursor style", "\x1bP1$r9x q\x1b\\"},
      {"unasked secondary attributes", "\x1b[>41;379;0c"},
      {"mode report", "\x1b[?2004;2$y"},
      {"answer cut by the next", "\x1b[?64;1"},
      {"other device control string", "\x1bP1+r544e\x1b\\"},
      {"version with a control byte",
       "\x1bP>|XTerm(3\x01"
       "79)\x1b\\"},
      {"empty version", "\x1bP>|\x1b\\"},
      {"version cut by the attributes", "\x1bP>|XTerm(379)"},
      {"unasked string with a marker", "\x1bP=1s\x1b\\"},
      {"unasked terminal identity (DA3)", "\x1bP!|00000000\x1b\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty;
    TerminalSession session(pty.slave, false);
    ASSERT_TRUE(session.enterRawMode());
    TerminalKeyDecoder decoder;
    pty.type(std::string(c.reply) + "\x1b[?62;22c");
    ASSERT_TRUE(pty.slaveReadable());
    askTerminal(session, kAskedAll, decoder);
    pty.type("1\r");
    TtyKeySource keys(session, nullptr, std::move(decoder));
    EXPECT_EQ(keys.nextKey(), Key::character('1'));
    EXPECT_EQ(keys.nextKey(), Key::character(13));
  }
}

// The wait ends with an answer half in: its rest comes later, within the
// Esc timeout, once the key source reads, and is dropped with it. The key
// typed after it arrives.
TEST_F(Asked, AnAnswerTheWaitCutsOffNeverBecomesKeys) {
  decoder = TerminalKeyDecoder({.escapeTimeoutMs = 60000});
  pty.type("\x1b[?64;1;");
  ASSERT_TRUE(pty.slaveReadable());
  askTerminal(session, {.keyMode = true}, decoder, 50);
  pty.type("2;6c1\r");
  EXPECT_EQ(keysUpToEnter(), (std::vector<Key>{Key::character('1'), Key::character(13)}));
}

TEST_F(Asked, AGoneTerminalEndsTheWait) {
  pty.closeMaster();
  const TerminalAnswers a = askTerminal(session, kAskedAll, decoder, 60000);
  EXPECT_FALSE(a.kitty || a.modifyOtherKeys || a.cursorStyle);
}

// ---------------------------------------------------------------------------
// The answers taken after the first frame: the query goes out with the start
// and nothing waits for it; the key source takes the answers as it reads,
// and what they decide goes out before a key is delivered or the cursor
// shown. An unknown terminal over ssh, asked everything; it is xterm.

const std::string kXtermAnswers = "\x1bP>|XTerm(379)\x1b\\\x1b[>4;0m\x1bP1$r3 q\x1b\\\x1b[?64;1c";

struct AnsweredLater : ::testing::Test {
  // The wait for the answers: long, so that only the answers end it.
  int answersWaitMs = 60000;
  PtyPair pty;
  TerminalSession session{pty.slave, false};
  std::optional<LocalTerminal> terminal;
  std::optional<TerminalDisplay> display;
  std::optional<TtyKeySource> keys;
  TerminalCapabilities unasked;
  Frame title, prompt;

  void SetUp() override {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(::ioctl(pty.slave, TIOCSWINSZ, &size), 0);
    ASSERT_TRUE(session.enterRawMode());
    terminal.emplace(startLocalTerminal(session, termOnly("xterm-256color"),
                                        TerminalCapabilities::ansi(), true, answersWaitMs));
    ASSERT_TRUE(terminal->pending.has_value());
    EXPECT_EQ(pty.output(), "\x1b[>0q\x1b[?u\x1b[?4m\x1bP$q q\x1b\\\x1b[c") << "asked, no more";
    unasked = terminal->profile.caps;
    display.emplace(session, terminal->profile.caps, terminal->profile.glyphs);
    keys.emplace(session, &*display, std::move(terminal->keys));
    settleWithAnswers(*terminal, *display, *keys);
    title.cells[TextScreen::cellIndex(12, 30)] = Cell{'T', 15, 0, false};
    prompt = title;
    prompt.cells[TextScreen::cellIndex(16, 1)] = Cell{'W', 14, 0, false};
    prompt.cursor = {16, 11};
    prompt.shape = CursorShape::underline;
  }

  // The bytes of each frame, drawn in turn by a renderer that had caps from
  // the start.
  std::vector<std::string> drawnWith(const TerminalCapabilities& caps,
                                     const std::vector<Frame>& frames) const {
    TerminalRenderer renderer(caps, terminal->profile.glyphs);
    std::vector<std::string> out;
    for (const Frame& f : frames) out.push_back(renderer.render(f, {25, 80}));
    return out;
  }

  TerminalCapabilities xtermCaps() const {
    return terminal->answered({.version = "XTerm(379)", .modifyOtherKeys = true, .cursorStyle = 3})
        .caps;
  }
};

Key decoded(std::string_view bytes, bool ctrlHTold) {
  TerminalKeyDecoder decoder({.ctrlHTold = ctrlHTold});
  decoder.feed(bytes, 0);
  return decoder.next().value_or(Key::character(0));
}

TEST_F(AnsweredLater, TheFirstFrameGoesOutFirstAndTheKeyModeOnceTheAnswersAreIn) {
  display->show(title);
  EXPECT_EQ(pty.output(), drawnWith(unasked, {title})[0]) << "the frame alone, no key mode";
  EXPECT_EQ(session.resumeSequence(), "");
  // Ctrl-H typed before the answers is read as a plain terminal sends it;
  // the same byte after them, in modifyOtherKeys, is Ctrl-Backspace.
  pty.type("\x08" + kXtermAnswers);
  EXPECT_EQ(keys->nextKey(), decoded("\x08", false));
  pty.type("\x08");
  EXPECT_EQ(keys->nextKey(), decoded("\x08", true));
  EXPECT_NE(decoded("\x08", false), decoded("\x08", true));
  EXPECT_EQ(pty.output(), "\x1b[>4;2m");
  EXPECT_EQ(session.resumeSequence(), "\x1b[>4;2m");
  // The cursor in the reported style's terms, as if the answers had been
  // there before the first frame.
  display->show(prompt);
  EXPECT_EQ(pty.output(), drawnWith(xtermCaps(), {title, prompt})[1]);
  session.restore();
  const std::string restore = pty.output();
  EXPECT_TRUE(restore.ends_with("\x1b[3 q\x1b[>4m")) << restore;
}

// The prompt's cursor is due before the key source has read the answers:
// the display waits for them, and the frame is drawn as the answers decide.
TEST_F(AnsweredLater, AFrameWithTheCursorWaitsForTheAnswers) {
  display->show(title);
  (void)pty.output();
  pty.type(kXtermAnswers);
  ASSERT_TRUE(pty.slaveReadable());
  display->show(prompt);
  const std::vector<std::string> settled = drawnWith(xtermCaps(), {title, prompt});
  EXPECT_NE(settled[1].find("\x1b[4 q"), std::string::npos) << "the underline's style";
  EXPECT_EQ(pty.output(), "\x1b[>4;2m" + settled[1]);
  EXPECT_NE(drawnWith(unasked, {title, prompt})[1], settled[1]) << "what the answers changed";
}

// Dropping the type-ahead drops what was typed, not the answers behind it.
TEST_F(AnsweredLater, TheTypeAheadDroppedAfterTheAnswersAreTaken) {
  display->show(title);
  (void)pty.output();
  pty.type("x" + kXtermAnswers + "y");
  ASSERT_TRUE(pty.slaveReadable());
  keys->discardTypeAhead();
  EXPECT_FALSE(keys->keyWaiting());
  EXPECT_EQ(pty.output(), "\x1b[>4;2m");
  pty.type("z");
  EXPECT_EQ(keys->nextKey(), Key::character('z'));
}

// No answer: the key typed meanwhile arrives once the wait is over, and no
// key mode, cursor style or anything else goes out.
struct NeverAnswered : AnsweredLater {
  NeverAnswered() { answersWaitMs = 50; }
};

TEST_F(NeverAnswered, TheKeyTypedArrivesAfterTheWaitAndNothingGoesOn) {
  display->show(title);
  (void)pty.output();
  pty.type("k");
  EXPECT_EQ(keys->nextKey(), Key::character('k'));
  display->show(prompt);
  EXPECT_EQ(pty.output(), drawnWith(unasked, {title, prompt})[1]);
  EXPECT_EQ(session.resumeSequence(), "");
}

// A terminal whose key mode no answer can change (a tmux pane, asked only
// its cursor style) gets it with the start, as before any answer.
TEST(AnsweredLaterInTmux, TheKnownKeyModeGoesOnAtStart) {
  PtyPair pty;
  TerminalSession session(pty.slave, false);
  ASSERT_TRUE(session.enterRawMode());
  LocalTerminal terminal =
      startLocalTerminal(session, withVariable("tmux-256color", &Env::tmux, "tmux-socket,1,0"),
                         TerminalCapabilities::ansi(), true);
  ASSERT_TRUE(terminal.pending.has_value());
  TerminalDisplay display(session, terminal.profile.caps, terminal.profile.glyphs);
  EXPECT_EQ(pty.output(), "\x1bP$q q\x1b\\\x1b[c\x1b[>4;2m");
  TtyKeySource keys(session, &display, std::move(terminal.keys));
  settleWithAnswers(terminal, display, keys);
  pty.type("\x1b[?1;2cq");
  EXPECT_EQ(keys.nextKey(), Key::character('q'));
  EXPECT_EQ(pty.output(), "") << "switched on once";
  session.restore();
  EXPECT_TRUE(pty.output().ends_with("\x1b[>4m"));
}

// ---------------------------------------------------------------------------
// The key mode on the display.

TEST(TerminalDisplay, KeyModeGoesOnAtStartAndOffWithTheRestore) {
  PtyPair pty;
  TerminalSession session(pty.slave, false);
  ASSERT_TRUE(session.enterRawMode());
  const TerminalProfile kittyTerminal =
      TerminalProfile::forLocalTerminal(termOnly("xterm-kitty"), TerminalCapabilities::ansi());
  TerminalDisplay display(session, kittyTerminal.caps, GlyphSet::unicode());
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
  EXPECT_EQ(session.resumeSequence(), "");
  session.restore();
  EXPECT_EQ(pty.output(), "\x1b[m\x1b[?25h");
}

}  // namespace
}  // namespace crform::platform
