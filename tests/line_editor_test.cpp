// The line editor driven by a scripted keyboard: the returned line, the
// screen rows it leaves, the bell, the cursor, and the program end on a
// break or at the end of the input.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "tests/console_fixture.hpp"

namespace crform {
namespace {

using testing::ScriptedKeys;
using testing::TestConsole;

// Plain characters are typed as they stand; <Name> presses the key of that
// name ("Enter", "Ctrl-Left", "F1", "Char-253", ...).
std::vector<Key> keysOf(std::string_view script) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '<') {
      const std::size_t close = script.find('>', i + 1);
      const std::string_view name = script.substr(i + 1, close - i - 1);
      if (const std::optional<Key> key = keyNamed(name)) {
        keys.push_back(*key);
      } else {
        ADD_FAILURE() << "no key named " << name;
      }
      i = close;
    } else {
      keys.push_back(Key::character(static_cast<std::uint8_t>(script[i])));
    }
  }
  return keys;
}

void script(ScriptedKeys& keys, std::string_view text) {
  for (const Key& k : keysOf(text)) keys.press(k);
}

std::string glyphs(const std::string& bytes) {
  return cp437::toUtf8(bytes);
}

// Typed one key at a time (each character placed before the next key is
// read) or all typed ahead (characters placed in blocks). Every editing rule
// must give the same line and screen either way.
enum class Typing { slow, ahead };

void PrintTo(Typing t, std::ostream* os) {
  *os << (t == Typing::slow ? "slow" : "typed ahead");
}

std::string typingName(const ::testing::TestParamInfo<Typing>& info) {
  return info.param == Typing::slow ? "Slow" : "TypedAhead";
}

struct Editing : TestConsole {
  explicit Editing(Typing typing) {
    keys.pauseWaiting = typing == Typing::slow;
    screen().clear();
  }
  EditedLine edit(std::string_view keysToType) {
    script(keys, keysToType);
    return console->editor.editLine();
  }
};

struct EditCase {
  const char* name;
  const char* keys;
  std::string line;  // the returned line, also what row 3 shows from column 5
  int enterColumn;   // where the cursor stood on row 3 at Enter
  int bells;
};

void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case edits on row 3 from column 5 and ends with Enter.
const EditCase kEditCases[] = {
    {"Typing", "hello<Enter>", "hello", 10, 0},
    {"EnterMidLineTakesAll", "abcdef<Home><Right><Enter>", "abcdef", 6, 0},
    {"Overwrite", "abcdef<Home><Right><Right>XY<Enter>", "abXYef", 9, 0},
    {"OverwriteGrowsAtEnd", "abc<Left>XYZ<Enter>", "abXYZ", 10, 0},
    {"Insert", "abcdef<Home><Right><Right><Ins>XY<Enter>", "abXYcdef", 9, 0},
    {"CtrlRInsert", "abc<Home><Ctrl-R>XY<Enter>", "XYabc", 7, 0},
    {"InsTwiceIsOverwrite", "abcd<Home><Ins><Ins>X<Enter>", "Xbcd", 6, 0},
    // What each key does to insert mode: X after it shows the mode.
    {"LeftTurnsInsertOff", "abcd<Ins><Left>X<Enter>", "abcX", 9, 0},
    {"RightTurnsInsertOff", "abcd<Home><Ins><Right>X<Enter>", "aXcd", 7, 0},
    {"HomeTurnsInsertOff", "abcd<Ins><Home>X<Enter>", "Xbcd", 6, 0},
    {"EndTurnsInsertOff", "abcd<Home><Ins><End><Left>X<Enter>", "abcX", 9, 0},
    {"WordLeftTurnsInsertOff", "ab cd<Ins><Ctrl-Left>X<Enter>", "ab Xd", 9, 0},
    {"CtrlEndTurnsInsertOff", "abcd<Left><Left><Ins><Ctrl-End><Left>X<Enter>", "aX", 7, 0},
    {"EscTurnsInsertOff", "abcd<Ins><Esc>XY<Home>Z<Enter>", "ZY", 6, 0},
    {"CtrlEnterTurnsInsertOff", "abcd<Home><Ins><Ctrl-Enter>X<Enter>", "Xbcd", 6, 0},
    {"BackspaceKeepsInsert", "abcd<Home><Right><Right><Ins><Backspace>X<Enter>", "aXcd", 7, 0},
    {"DelKeepsInsert", "abcd<Home><Ins><Del>X<Enter>", "Xbcd", 6, 0},
    {"TabKeepsInsert", "ab<Home><Ins><Tab>X<Enter>", "        Xab", 14, 0},
    {"CtrlTKeepsInsert", "abcd<Home><Ins><Ctrl-T>X<Ctrl-T><Enter>", "Xabcd", 6, 0},
    // Deleting.
    {"BackspaceAtZeroTakesFirst", "abc<Home><Backspace><Enter>", "bc", 5, 0},
    {"BackspaceOnEmptyLine", "<Backspace><Ctrl-H>a<Enter>", "a", 6, 0},
    {"BackspaceMidLine", "abc<Left><Backspace><Enter>", "ac", 6, 0},
    {"DelUnderCursor", "abc<Home><Del><Enter>", "bc", 5, 0},
    {"DelAtEndDoesNothing", "abc<Del><Enter>", "abc", 8, 0},
    {"CtrlEndDeletesRest", "abcdef<Home><Right><Ctrl-End><Enter>", "a", 6, 0},
    {"CtrlEDeletesRest", "abcdef<Left><Left><Ctrl-E><Enter>", "abcd", 9, 0},
    {"EscDeletesLine", "abcdef<Esc>x<Enter>", "x", 6, 0},
    {"CtrlUDeletesLine", "abcdef<Left><Ctrl-U>x<Enter>", "x", 6, 0},
    // Moving.
    {"RightAtEndAddsSpace", "ab<Right>c<Enter>", "ab c", 9, 0},
    {"CtrlBackslashIsRight", "ab<Home><Char-28>X<Enter>", "aX", 7, 0},
    {"LeftAtZeroDoesNothing", "<Left>a<Enter>", "a", 6, 0},
    {"CtrlBracketIsLeft", "ab<Char-29>X<Enter>", "aX", 7, 0},
    {"HomeAndEnd", "abc<Home>X<End>Y<Enter>", "XbcY", 9, 0},
    {"CtrlKAndCtrlN", "abc<Ctrl-K>X<Ctrl-N>Y<Enter>", "XbcY", 9, 0},
    {"WordLeftOnce", "one two  three<Ctrl-Left>X<Enter>", "one two  Xhree", 15, 0},
    {"WordLeftTwice", "one two  three<Ctrl-Left><Ctrl-B>X<Enter>", "one Xwo  three", 10, 0},
    {"WordLeftFromMidWord", "one two<Left><Ctrl-Left>X<Enter>", "one Xwo", 10, 0},
    {"WordLeftToZero", "  ab<Ctrl-Left><Ctrl-Left>X<Enter>", "X ab", 6, 0},
    {"WordLeftOverPunctuation", "a-b<Ctrl-Left><Ctrl-Left>X<Enter>", "X-b", 6, 0},
    {"WordRight", "one two  three<Home><Ctrl-Right>X<Enter>", "one Xwo  three", 10, 0},
    {"WordRightTwice", "one two  three<Home><Ctrl-Right><Ctrl-F>X<Enter>", "one two  Xhree", 15, 0},
    {"WordRightToEnd", "one two<Home><Ctrl-Right><Ctrl-Right>X<Enter>", "one twoX", 13, 0},
    {"WordRightAccentIsSeparator",
     "ab1 \x82"
     "2<Home><Ctrl-Right>X<Enter>",
     "ab1 \x82X", 11, 0},
    // Tabs count line positions.
    {"TabFromZero", "<Tab>X<Enter>", "        X", 14, 0},
    {"TabToNextStop", "ab<Tab>X<Enter>", "ab      X", 14, 0},
    {"TabAtStop", "abcdefgh<Ctrl-I>X<Enter>", "abcdefgh        X", 22, 0},
    {"TabOverwrites", "abcdefghij<Home><Tab>X<Enter>", "        Xj", 14, 0},
    {"TabInsertsInMiddle", "abcd<Left><Left><Ins><Tab><Enter>", "ab      cd", 13, 0},
    // Control codes that enter characters show their glyphs.
    {"CtrlAEntersByte1", "<Ctrl-A>x<Enter>", "\x01x", 7, 0},
    {"CtrlBackspaceEnters127", "<Char-127><Char-254><Char-255><Char-128><Enter>",
     "\x7f\xfe\xff\x80", 9, 0},
    {"MoreControlCodesEnter",
     "<Ctrl-D><Ctrl-O><Ctrl-P><Ctrl-Q><Ctrl-S><Ctrl-V><Ctrl-W><Ctrl-X><Ctrl-Y><Enter>",
     "\x04\x0f\x10\x11\x13\x16\x17\x18\x19", 14, 0},
    // Ctrl-Z never goes into a line: an end-of-file mark in an answer would
    // spoil the record file it is written to.
    {"CtrlZRingsAndEntersNothing", "ab<Ctrl-Z>c<Ctrl-Z><Enter>", "abc", 8, 2},
    {"CtrlZInsideALineInInsertMode", "ac<Left><Ins><Ctrl-Z>b<Enter>", "abc", 7, 1},
    {"Alt253DoesNothing", "a<Char-253>b<Enter>", "ab", 7, 0},
    {"Enhanced224And240Enter", "<Char-224><Char-240><Enter>", "\xe0\xf0", 7, 0},
    // Keys that only ring the bell, with a pending block placed first.
    {"VerticalKeysRing", "abc<Left><Up><Down><PgUp><PgDn>X<Enter>", "abX", 8, 4},
    {"CtrlGAndCtrlLRing", "ab<Ctrl-G><Ctrl-L><Char-30><Char-31>c<Enter>", "abc", 8, 4},
    {"F1DoesNothing", "ab<F1><F10><F11><F12>c<Enter>", "abc", 8, 0},
    // A control code typed as its glyph is a character, never the key: a
    // pasted name whose arrows, bullet, note and inverse bullet would
    // otherwise be Ctrl-Z, Esc, Ctrl-G, Enter and Backspace. Those are
    // refused with the bell; the line keeps the rest.
    {"PastedGlyphsOfControlCodesNeverAct",
     "A<Glyph-26>B<Glyph-27>[31mRED<Glyph-27>]0;pwned<Glyph-7><Glyph-13><Glyph-8>Z<Enter>",
     "AB[31mRED]0;pwnedZ", 23, 6},
    {"GlyphsThatCtrlEntersAreEntered", "<Glyph-1><Glyph-16><Glyph-17><Glyph-127>x<Enter>",
     "\x01\x10\x11\x7fx", 10, 0},
};

class EditKeys : public ::testing::TestWithParam<std::tuple<EditCase, Typing>> {};

TEST_P(EditKeys, LineScreenAndCursor) {
  const auto& [c, typing] = GetParam();
  Editing t(typing);
  t.screen().setForeground(14);
  t.screen().moveCursor(3, 1);
  t.screen().print("Q:  ");
  const EditedLine got = t.edit(c.keys);
  EXPECT_EQ(glyphs(got.line), glyphs(c.line));
  EXPECT_EQ(t.row(3), "Q:  " + glyphs(c.line));
  EXPECT_EQ(t.colours(3).substr(0, 4 + c.line.size()), std::string(4 + c.line.size(), 'e'));
  EXPECT_EQ(got.enterAt, (Position{3, c.enterColumn}));
  EXPECT_EQ(t.screen().cursor(), got.enterAt);
  EXPECT_EQ(t.display.bells, c.bells);
  EXPECT_EQ(t.screen().cursorShape(), CursorShape::hidden);
}

INSTANTIATE_TEST_SUITE_P(Keys, EditKeys,
                         ::testing::Combine(::testing::ValuesIn(kEditCases),
                                            ::testing::Values(Typing::slow, Typing::ahead)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Typing::slow ? "_Slow"
                                                                           : "_TypedAhead");
                         });

// Every control code typed as its glyph (under UTF-8 a terminal sends ♪ as
// text; the decoder gives Key::glyph(13)): entered as that byte where the
// code typed with Ctrl is entered, refused with the bell where the code
// would act or only rings the bell. The line, its cursor and insert mode
// stay as they were then; no glyph ends the line or breaks the program.
TEST(LineEditor, GlyphsOfControlCodesAreCharactersOrRefused) {
  // The codes that Ctrl enters as characters today.
  const std::string entered = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x7f";
  std::vector<std::uint8_t> codes;
  for (int c = 1; c < 32; ++c) codes.push_back(static_cast<std::uint8_t>(c));
  codes.push_back(0x7F);
  for (const Typing typing : {Typing::slow, Typing::ahead}) {
    for (const std::uint8_t code : codes) {
      Editing t(typing);
      t.screen().moveCursor(3, 1);
      script(t.keys, "ab<Left><Ins>");
      t.keys.press(Key::glyph(code));
      const EditedLine got = t.edit("X<Enter>");
      const bool enters = entered.find(static_cast<char>(code)) != std::string::npos;
      const std::string want = enters ? std::string("a") + static_cast<char>(code) + "Xb" : "aXb";
      EXPECT_EQ(glyphs(got.line), glyphs(want)) << "code " << int(code);
      EXPECT_EQ(t.display.bells, enters ? 0 : 1) << "code " << int(code);
    }
  }
}

// Every key that only rings the bell, and every key that does nothing,
// leaves the line, the cursor and insert mode as they were.
TEST(LineEditor, BellKeysAndSilentKeysChangeNothing) {
  using namespace scan;
  std::vector<Key> bellKeys;
  std::vector<Key> silentKeys;
  for (int s = 0; s <= 255; ++s) {
    const auto scanCode = static_cast<std::uint8_t>(s);
    switch (scanCode) {
      case home:
      case left:
      case right:
      case end:
      case insert:
      case del:
      case ctrlLeft:
      case ctrlRight:
      case ctrlEnd: continue;  // the editing keys
      default: break;
    }
    const bool bell = scanCode == up || scanCode == down || scanCode == pageUp ||
                      scanCode == pageDown || scanCode == ctrlHome || scanCode == ctrlPageUp ||
                      scanCode == ctrlPageDown || scanCode == shiftTab || scanCode == ctrl2 ||
                      scanCode == ctrlPrtSc || (s >= altQ && s <= altP) ||
                      (s >= altA && s <= altL) || (s >= altZ && s <= altM) ||
                      (s >= shiftF1 && s <= altF10) || (s >= alt1 && s <= altEquals) ||
                      (s >= shiftF11 && s <= altF12);
    (bell ? bellKeys : silentKeys).push_back(Key::extended(scanCode));
  }
  for (std::uint8_t c : {7, 12, 26, 30, 31}) bellKeys.push_back(Key::character(c));
  silentKeys.push_back(Key::character(253));

  for (Typing typing : {Typing::slow, Typing::ahead}) {
    for (bool bell : {true, false}) {
      for (const Key& k : bell ? bellKeys : silentKeys) {
        Editing t(typing);
        script(t.keys, "abc<Left><Ins>");
        t.keys.press(k);
        const EditedLine got = t.edit("X<Enter>");
        EXPECT_EQ(got.line, "abXc") << toString(k);
        EXPECT_EQ(t.row(1), "abXc") << toString(k);
        EXPECT_EQ(t.display.bells, bell ? 1 : 0) << toString(k);
      }
    }
  }
  EXPECT_EQ(bellKeys.size(), 89u);
}

class EditLimit : public ::testing::TestWithParam<Typing> {};

// The 256th character is refused with the bell; typing over a full line
// still works, and neither Right nor Tab nor insert can make it longer.
TEST_P(EditLimit, The256thCharacterRingsTheBell) {
  Editing t(GetParam());
  const std::string full(255, 'x');
  script(t.keys, full + "y");
  EXPECT_EQ(t.edit("<Enter>").line, full);
  EXPECT_EQ(t.display.bells, 1);

  script(t.keys, full + "<Home>AB<Right>");  // overwriting inside a full line
  script(t.keys, "<End><Right>");            // one bell
  script(t.keys, "<Home><Ins>C");            // one bell
  script(t.keys, "<Tab>");                   // one bell
  t.screen().clear();
  t.display.bells = 0;
  const EditedLine got = t.edit("<Enter>");
  EXPECT_EQ(got.line, "AB" + std::string(253, 'x'));
  EXPECT_EQ(t.display.bells, 3);
  EXPECT_EQ(t.row(1), "AB" + std::string(78, 'x'));
  EXPECT_EQ(t.row(4), std::string(15, 'x'));
  EXPECT_EQ(got.enterAt, (Position{1, 1}));
}

TEST_P(EditLimit, TabThatWouldPassTheLimitIsRefusedWhole) {
  Editing t(GetParam());
  script(t.keys, std::string(250, 'x') + "<Tab>");  // 6 more spaces would make 256
  for (int i = 0; i < 9; ++i) script(t.keys, "<Left>");
  script(t.keys, "<Tab>");  // from 241, 7 spaces overwrite inside the line
  const EditedLine got = t.edit("<Enter>");
  EXPECT_EQ(got.line, std::string(241, 'x') + std::string(7, ' ') + "xx");
  EXPECT_EQ(t.display.bells, 1);
}

INSTANTIATE_TEST_SUITE_P(Typing, EditLimit, ::testing::Values(Typing::slow, Typing::ahead),
                         typingName);

class EditScreen : public ::testing::TestWithParam<Typing> {};

// Typing over a phone mask replaces its characters; deleting leaves blanks,
// not the mask; cells beyond the line stay untouched.
TEST_P(EditScreen, TypingOverAMaskAndDeletingBack) {
  Editing t(GetParam());
  t.screen().moveCursor(8, 30);
  t.screen().print("(   )   -    ");
  t.screen().moveCursor(8, 31);
  const EditedLine got = t.edit("5551234<Enter>");
  EXPECT_EQ(got.line, "5551234");
  EXPECT_EQ(t.row(8), std::string(29, ' ') + "(5551234-");

  t.screen().moveCursor(9, 30);
  t.screen().print("(   )   -    ");
  t.screen().moveCursor(9, 31);
  EXPECT_EQ(t.edit("5551<Backspace><Backspace><Enter>").line, "55");
  EXPECT_EQ(t.row(9), std::string(29, ' ') + "(55     -");
}

// Past column 80 the line goes on at column 1 of the next row; on row 24 the
// text area scrolls up first, and row 25 is never touched.
TEST_P(EditScreen, WrapAtColumn80AndScrollOnRow24) {
  Editing t(GetParam());
  for (int r = 1; r <= 25; ++r) t.screen().putCell(r, 1, static_cast<std::uint8_t>('A' + r - 1));
  t.screen().placeCursor({10, 75});
  EXPECT_EQ(t.edit("abcdefghij<Enter>").enterAt, (Position{11, 5}));
  EXPECT_EQ(t.row(10), std::string("J").append(73, ' ').append("abcdef"));
  EXPECT_EQ(t.row(11), "ghij");

  t.screen().placeCursor({24, 75});
  const EditedLine got = t.edit("abcdefghij<Left><Left><Left><Left><Left><Enter>");
  EXPECT_EQ(got.line, "abcdefghij");
  EXPECT_EQ(got.enterAt, (Position{23, 80}));
  EXPECT_EQ(t.row(1), "B");
  EXPECT_EQ(t.row(23), std::string("X").append(73, ' ').append("abcdef"));
  EXPECT_EQ(t.row(24), "ghij");
  EXPECT_EQ(t.row(25), "Y");
}

// Typing into column 80 moves the cursor on to column 1 of the next row at
// once, showing a blank there; the rest of that row stays as it was.
TEST_P(EditScreen, TypingIntoColumn80MovesOnAtOnce) {
  Editing t(GetParam());
  t.screen().moveCursor(6, 1);
  t.screen().print("0123456789");
  t.screen().placeCursor({5, 71});
  const EditedLine got = t.edit("abcdefghij<Enter>");
  EXPECT_EQ(got.enterAt, (Position{6, 1}));
  EXPECT_EQ(t.row(6), " 123456789");
  // Backspace from there goes back to column 80 of the row above.
  t.screen().placeCursor({15, 71});
  EXPECT_EQ(t.edit("abcdefghij<Backspace>X<Enter>").line, "abcdefghiX");
  EXPECT_EQ(t.row(15).substr(70), "abcdefghiX");
}

// A line of 255 characters from column 80 of row 24 spans five rows; all of
// it stays on the screen, the start row scrolled up four times.
TEST_P(EditScreen, LongestLineFromTheLastColumn) {
  Editing t(GetParam());
  std::string line;
  for (int i = 0; i < 255; ++i) line += static_cast<char>('a' + i % 26);
  t.screen().placeCursor({24, 80});
  const EditedLine got = t.edit(line + "<Home><Enter>");
  EXPECT_EQ(got.line, line);
  EXPECT_EQ(got.enterAt, (Position{20, 80}));
  EXPECT_EQ(t.row(20), std::string(79, ' ') + "a");
  EXPECT_EQ(t.row(21), line.substr(1, 80));
  EXPECT_EQ(t.row(24), line.substr(241));
}

// Esc and Ctrl-End blank the cells the line no longer covers.
TEST_P(EditScreen, DeletingBlanksWhatTheLineLeft) {
  Editing t(GetParam());
  t.screen().moveCursor(2, 1);
  t.screen().print(std::string(100, '#'));
  t.screen().moveCursor(2, 1);
  script(t.keys, std::string(90, 'a') + "<Esc>bb");
  EXPECT_EQ(t.edit("<Enter>").line, "bb");
  EXPECT_EQ(t.row(2), "bb");
  EXPECT_EQ(t.row(3), std::string(10, ' ') + std::string(10, '#'));
}

TEST_P(EditScreen, CtrlTShowsAndHidesTheKeyLabels) {
  Editing t(GetParam());
  t.screen().moveCursor(4, 10);
  const EditedLine first = t.edit("ab<Ctrl-T>c<Enter>");
  EXPECT_EQ(first.line, "abc");
  EXPECT_EQ(first.enterAt, (Position{4, 13}));
  EXPECT_TRUE(t.screen().keyLabelsShown());
  EXPECT_EQ(t.row(25),
            "1       2       3       4       5       6       7       8       9       10");

  t.screen().moveCursor(5, 1);
  EXPECT_EQ(t.edit("x<Ctrl-T>y<Enter>").line, "xy");
  EXPECT_FALSE(t.screen().keyLabelsShown());
  EXPECT_EQ(t.row(25), "");
  EXPECT_EQ(t.row(4), std::string(9, ' ') + "abc");
}

INSTANTIATE_TEST_SUITE_P(Typing, EditScreen, ::testing::Values(Typing::slow, Typing::ahead),
                         typingName);

// The program end from inside the editor.
class EditEnd : public ::testing::TestWithParam<Typing> {};

TEST_P(EditEnd, CtrlCAfterJohShowsBreakBehindTheText) {
  for (const char* breakKey : {"<Ctrl-C>", "<Ctrl-Break>"}) {
    Editing t(GetParam());
    script(t.keys, std::string("Joh") + breakKey);
    bool returned = false;
    EXPECT_EQ(t.run([&] {
      t.screen().moveCursor(3, 1);
      t.screen().print("Name: ");
      t.console->editor.editLine();
      returned = true;
    }),
              0);
    EXPECT_FALSE(returned);
    EXPECT_EQ(t.console->endPath.endReason().kind, EndReason::Kind::userBreak);
    EXPECT_EQ(t.row(3), "Name: Joh*Break*") << breakKey;
    EXPECT_EQ(t.row(4), "Hit any key to return to system") << breakKey;
  }
}

TEST_P(EditEnd, BreakMovesToTheEndOfTheTextFirst) {
  Editing t(GetParam());
  script(t.keys, "John Smith<Home><Ctrl-Right><Ctrl-C>");
  t.run([&] { t.console->editor.editLine(); });
  EXPECT_EQ(t.row(1), "John Smith*Break*");
}

TEST_P(EditEnd, InputEndingIsError62) {
  Editing t(GetParam());
  script(t.keys, "abc<Home>");
  t.run([&] {
    t.screen().moveCursor(3, 1);
    t.console->editor.editLine();
  });
  EXPECT_EQ(t.console->endPath.endReason().errorNumber, ErrorNumber::inputPastEndOfFile);
  EXPECT_EQ(t.row(3), "abc");
  EXPECT_EQ(t.row(4).rfind("Input past end of file in module CRFORM   at address ", 0), 0u)
      << t.row(4);
}

INSTANTIATE_TEST_SUITE_P(Typing, EditEnd, ::testing::Values(Typing::slow, Typing::ahead),
                         typingName);

// Watches the editor through the seams: the cursor shape at every wait for
// a key, and what the display was shown each time.
class SpyKeys : public ScriptedKeys {
 public:
  std::optional<Key> nextKey() override {
    if (screen != nullptr) shapes.push_back(screen->cursorShape());
    return ScriptedKeys::nextKey();
  }
  const TextScreen* screen = nullptr;
  std::vector<CursorShape> shapes;
};

class SpyDisplay : public testing::RecordingDisplay {
 public:
  void show(const Frame& f) override {
    RecordingDisplay::show(f);
    int shown = 0;
    for (int r = 1; r <= TextScreen::textRows; ++r) {
      for (int c = 1; c <= TextScreen::columns; ++c) shown += f.at(r, c).character != ' ';
    }
    lengths.push_back(shown);
  }
  std::vector<int> lengths;  // characters on the screen at each show
};

struct SpyConsole : TestConsole {
  SpyKeys spyKeys;
  SpyDisplay spyDisplay;
  SpyConsole() {
    console =
        std::make_unique<Console>(PlatformSeams{spyDisplay, spyKeys, streams, files, tone, clock});
    console->endPath.setClosingPause(0);
    spyKeys.screen = &console->screen;
    screen().clear();
  }
};

TEST(LineEditor, CursorShapeFollowsTheMode) {
  SpyConsole t;
  t.spyKeys.pauseWaiting = true;
  script(t.spyKeys, "a<Ins>b<Ctrl-R><Ins><Left><Enter>");
  EXPECT_EQ(t.console->editor.editLine().line, "ab");
  using S = CursorShape;
  EXPECT_EQ(t.spyKeys.shapes,
            (std::vector<S>{S::underline, S::underline, S::halfBlock, S::halfBlock, S::underline,
                            S::halfBlock, S::underline}));
  EXPECT_EQ(t.screen().cursorShape(), S::hidden);
}

std::string pasteText(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// A paste of 300 characters: typed ahead, they go in as blocks of 16 with
// one screen update each; the first 255 are kept and each block that no
// longer fits rings the bell once.
TEST(LineEditor, PasteOf300GoesInBlocksAndKeepsTheFirst255) {
  SpyConsole t;
  const std::string paste = pasteText(300);
  script(t.spyKeys, paste + "<Enter>");
  const EditedLine got = t.console->editor.editLine();
  EXPECT_EQ(got.line, paste.substr(0, 255));
  std::vector<int> expected;
  for (int n = 0; n <= 240; n += 16) expected.push_back(n);
  expected.push_back(255);  // shown as the bell rings for the 256th
  EXPECT_EQ(t.spyDisplay.lengths, expected);
  // The block holding the 256th, two full blocks and the last 12 characters.
  EXPECT_EQ(t.spyDisplay.bells, 4);
  EXPECT_EQ(t.row(4), paste.substr(240, 15));
}

// Typed one at a time, every character is placed and shown on its own, and
// each one past the limit rings the bell.
TEST(LineEditor, SlowTypingPlacesEachCharacter) {
  SpyConsole t;
  t.spyKeys.pauseWaiting = true;
  const std::string typed = pasteText(300);
  script(t.spyKeys, typed + "<Enter>");
  EXPECT_EQ(t.console->editor.editLine().line, typed.substr(0, 255));
  // A refused character changes nothing but the cursor, hidden for its bell.
  std::vector<int> shown = t.spyDisplay.lengths;
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  std::vector<int> expected;
  for (int n = 0; n <= 255; ++n) expected.push_back(n);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(t.spyDisplay.bells, 45);
}

// The editor stepped by hand, with no keyboard in between: each key goes to
// handleKey(), and placeTypedAhead() stands where the loop finds no further
// key waiting. A key handed over after placeTypedAhead() arrives after the
// previous one was placed; keys handed over one after the other were typed
// ahead.
struct Stepped : TestConsole {
  LineEditor& editor = console->editor;
  Stepped() {
    screen().clear();
    editor.start();
  }
  void typedAhead(std::string_view keysToType) {
    for (const Key& k : keysOf(keysToType)) editor.handleKey(k);
  }
  void oneByOne(std::string_view keysToType) {
    for (const Key& k : keysOf(keysToType)) {
      editor.handleKey(k);
      editor.placeTypedAhead();
    }
  }
};

// Typed-ahead characters stay off the line and the screen until their block
// is placed; the 17th starts a new block, placing the full one first.
TEST(SteppedEditor, TypedAheadCharactersWaitInBlocksOf16) {
  Stepped t;
  t.typedAhead("abc");
  EXPECT_EQ(t.editor.line(), "");
  EXPECT_EQ(t.editor.typedAhead(), "abc");
  EXPECT_EQ(t.editor.cursor(), 0u);
  EXPECT_EQ(t.row(1), "");
  t.editor.placeTypedAhead();
  EXPECT_EQ(t.editor.line(), "abc");
  EXPECT_EQ(t.editor.typedAhead(), "");
  EXPECT_EQ(t.row(1), "abc");
  EXPECT_EQ(t.screen().cursor(), (Position{1, 4}));

  Stepped u;
  u.typedAhead(pasteText(17));
  EXPECT_EQ(u.editor.line(), pasteText(16));
  EXPECT_EQ(u.editor.typedAhead(), "q");
  EXPECT_EQ(u.row(1), pasteText(16));
}

// What each kind of key answers. An editing key places the block typed ahead
// before it acts; a break leaves the program's end to the caller, with the
// cursor behind the text.
TEST(SteppedEditor, HandleKeySaysWhatTheKeyDid) {
  using R = LineEditor::KeyResult;
  struct Case {
    const char* ahead;  // typed ahead, not yet placed
    const char* key;
    R result;
    const char* line;
    std::size_t cursor;
  };
  const Case cases[] = {
      {"abc", "d", R::editing, "", 0},
      {"abc", "<Left>", R::editing, "abc", 2},
      {"abc", "<Up>", R::editing, "abc", 3},
      {"abc<Home>", "<Enter>", R::entered, "abc", 0},
      {"abc<Home>de", "<Ctrl-C>", R::userBreak, "dec", 3},
      {"abc<Home>", "<Ctrl-Break>", R::userBreak, "abc", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ahead) + c.key);
    Stepped t;
    t.typedAhead(c.ahead);
    const std::vector<Key> key = keysOf(c.key);
    EXPECT_EQ(t.editor.handleKey(key.at(0)), c.result);
    EXPECT_EQ(t.editor.line(), c.line);
    EXPECT_EQ(t.editor.cursor(), c.cursor);
    EXPECT_EQ(t.row(1), c.line);
    EXPECT_EQ(t.console->endPath.endReason().kind, EndReason::Kind::none);
  }
  Stepped t;
  t.typedAhead("one two<Home>");
  ASSERT_EQ(t.editor.handleKey(Key::character(13)), R::entered);
  EXPECT_EQ(t.editor.enteredLine().line, "one two");
  EXPECT_EQ(t.editor.enteredLine().enterAt, (Position{1, 1}));
}

// At the limit the bell rings once for each placement that does not fit,
// whole: a burst typed ahead rings once, keys that each arrive after the
// previous one was placed ring once each, in the same line.
TEST(SteppedEditor, AtTheLimitABurstRingsOnceAndEachPlacedKeyRingsAgain) {
  Stepped t;
  t.oneByOne(std::string(250, 'x'));
  EXPECT_EQ(t.display.bells, 0);
  t.typedAhead("abcdefghij");
  t.editor.placeTypedAhead();
  EXPECT_EQ(t.editor.line(), std::string(250, 'x') + "abcde");
  EXPECT_EQ(t.display.bells, 1);
  t.oneByOne("klm");
  EXPECT_EQ(t.editor.line().size(), 255u);
  EXPECT_EQ(t.display.bells, 4);
  // Typing over the full line still works, typed ahead as one block.
  t.typedAhead("<Home>ABC");
  t.editor.placeTypedAhead();
  EXPECT_EQ(t.editor.line(), "ABC" + std::string(247, 'x') + "abcde");
  EXPECT_EQ(t.display.bells, 4);
}

// A redirected standard input: each byte acts as its character code, the
// block is placed when full or before another key, a line feed does nothing.
struct Redirected : TestConsole {
  Redirected() {
    streams.stdinConsole = false;
    build();
    screen().clear();
  }
};

TEST(LineEditor, RedirectedInputBytes) {
  Redirected t;
  t.keys.type(
      "xyz\x1b"
      "ab\ncd\te\x08"
      "f\r");
  EXPECT_EQ(t.console->editor.editLine().line, "abcd    f");
  // Byte 0 can never be part of a line; 253 and 254 are bytes like others.
  t.keys.type(std::string("\0a\xfd\xfe\r", 5));
  EXPECT_EQ(t.console->editor.editLine().line, "a\xfd\xfe");
  // Byte 26, the end-of-file mark, rings the bell and enters nothing, also
  // in the middle of a full block.
  t.display.bells = 0;
  t.keys.type(pasteText(10) + "\x1a" + pasteText(10) + "\x1a\r");
  EXPECT_EQ(t.console->editor.editLine().line, pasteText(10) + pasteText(10));
  EXPECT_EQ(t.display.bells, 2);
}

TEST(LineEditor, RedirectedInputPlacesFullBlocks) {
  SpyConsole t;
  t.streams.stdinConsole = false;
  t.console = std::make_unique<Console>(
      PlatformSeams{t.spyDisplay, t.spyKeys, t.streams, t.files, t.tone, t.clock});
  t.spyKeys.screen = &t.console->screen;
  t.spyKeys.pauseWaiting = true;  // never consulted for redirected input
  t.spyKeys.type(pasteText(40) + "\r");
  EXPECT_EQ(t.console->editor.editLine().line, pasteText(40));
  EXPECT_EQ(t.spyDisplay.lengths, (std::vector<int>{0, 16, 32}));
  EXPECT_EQ(t.row(1), pasteText(40));
}

TEST(LineEditor, RedirectedInputEndAndBreak) {
  {
    Redirected t;
    t.keys.type("Joh");
    t.run([&] { t.console->editor.editLine(); });
    EXPECT_EQ(t.console->endPath.endReason().errorNumber, ErrorNumber::inputPastEndOfFile);
    EXPECT_EQ(t.row(1), "Joh");
    EXPECT_EQ(t.row(2).rfind("Input past end of file", 0), 0u);
  }
  {
    Redirected t;
    t.keys.type("Joh\x03more");
    t.run([&] { t.console->editor.editLine(); });
    EXPECT_EQ(t.console->endPath.endReason().kind, EndReason::Kind::userBreak);
    EXPECT_EQ(t.row(1), "Joh*Break*");
    EXPECT_EQ(t.row(2), "");  // no key wait when standard input is not the console
  }
}

}  // namespace
}  // namespace crform
