// The renderer's choice among its ways of making a change: cursor addresses
// and their short forms, CR, LF, BS and the relative moves, the cells
// between sent again, an erase to the end of a row or of the screen, and the
// shortest SGR from the attributes in force. Each case is a change whose
// cheapest encoding is known; the bytes are checked, then played on the
// tests' emulator, which must show the frame after with its cursor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/display.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "platform/terminal/terminal_renderer.hpp"
#include "tests/door_caller.hpp"  // visibleBytes
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

using platform::TerminalCapabilities;
using platform::TerminalProfile;
using platform::TerminalRenderer;
using testing::VirtualTerminal;

constexpr int kAnsiToTextMode[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Put {
  int row, column;
  const char* text;
  std::uint8_t foreground;
};

// Light grey blanks on black, the texts put, the cursor shown where given
// (hidden at row 0).
Frame frameWith(const std::vector<Put>& puts, Position cursor) {
  Frame f;
  for (const Put& p : puts) {
    for (int k = 0; p.text[k] != '\0'; ++k) {
      f.cells[ScreenGrid::cellIndex(p.row, p.column + k)] =
          Cell{static_cast<std::uint8_t>(p.text[k]), p.foreground, 0, false};
    }
  }
  f.cursor = cursor;
  f.shape = cursor.row == 0 ? CursorShape::hidden : CursorShape::underline;
  return f;
}

struct CostCase {
  const char* name;
  std::vector<Put> before;
  Position beforeCursor;
  std::vector<Put> after;
  Position afterCursor;
  std::string bytes;  // the cheapest encoding of the change
  friend void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }
};

// The emulator shows the frame: glyphs, backgrounds, the colours of the
// characters (the bright half as bold where the terminal has eight), and
// the cursor where the frame has it.
void expectShows(const VirtualTerminal& vt, const Frame& frame) {
  EXPECT_TRUE(vt.unknown.empty()) << vt.unknown.front();
  EXPECT_EQ(vt.scrolls, 0);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell& want = frame.at(r, c);
      const testing::TerminalCell& got = vt.at(r, c);
      const std::string glyph(1, static_cast<char>(want.character));
      ASSERT_EQ(got.glyph, glyph) << "row " << r << " column " << c;
      ASSERT_EQ(got.background, kAnsiToTextMode[want.background]) << "row " << r << " column " << c;
      if (want.character == ' ') continue;
      const int colour =
          kAnsiToTextMode[got.foreground & 7] + (got.foreground >= 8 || got.bold ? 8 : 0);
      ASSERT_EQ(colour, want.foreground) << "row " << r << " column " << c;
    }
  }
  if (frame.shape != CursorShape::hidden) {
    EXPECT_EQ(vt.row(), frame.cursor.row);
    EXPECT_EQ(vt.column(), frame.cursor.column);
  }
}

// With startedWith, the renderer draws the frame before with those
// capabilities first and is then given caps, the emulator seeing only what
// follows.
void runCase(const CostCase& c, const TerminalCapabilities& caps,
             testing::VirtualTerminalOptions options,
             const TerminalCapabilities* startedWith = nullptr) {
  TerminalRenderer renderer(startedWith ? *startedWith : caps, platform::GlyphSet::unicode());
  VirtualTerminal vt(options);
  const Frame before = frameWith(c.before, c.beforeCursor);
  const Frame after = frameWith(c.after, c.afterCursor);
  if (startedWith) {
    (void)renderer.render(before, {25, 80});
    renderer.setCapabilities(caps);
  }
  vt.feed(caps.autowrapOff + renderer.render(before, {25, 80}));
  expectShows(vt, before);
  const std::string change = renderer.render(after, {25, 80});
  EXPECT_EQ(testing::visibleBytes(change), testing::visibleBytes(c.bytes));
  vt.feed(change);
  expectShows(vt, after);
}

class DoorCost : public ::testing::TestWithParam<CostCase> {};

// A BBS client: code page 437, autowrap off, erases with the pen; ED 2
// homing the cursor or not, as clients differ.
TEST_P(DoorCost, CheapestEncodingShowsTheFrame) {
  for (const bool homes : {false, true}) {
    SCOPED_TRACE(homes ? "ED 2 homes" : "ED 2 keeps the cursor");
    runCase(GetParam(), TerminalProfile::forAnsiBbs().caps,
            {.newlineGlitch = false, .codePage437 = true, .eraseDisplayHomes = homes});
  }
}

const std::vector<Put> kAbc = {{5, 10, "abc", 7}};
// An address, the erase to the row's end, an address back: the same on
// both.
const CostCase kRowsEndBlanked{
    "ARowsEndBlankedIsEL",      {{3, 1, "hello world", 7}}, {5, 12}, {{3, 1, "hello", 7}}, {5, 12},
    "\x1b[3;6H\x1b[K\x1b[5;12H"};
// A character in a new colour after one in a bright colour.
const std::vector<Put> kBright = {{5, 10, "x", 11}};
const std::vector<Put> kBrightThenDark = {{5, 10, "x", 11}, {5, 11, "y", 5}};
const CostCase kTenColumnsRight{"TenColumnsRightIsCUF", {}, {5, 10}, {}, {5, 20}, "\x1b[10C"};
// Bold off needs a reset: one SGR with the reset and the colours.
const CostCase kBoldOff{"BoldOffIsOneResetWithTheColours",
                        kBright,
                        {5, 11},
                        kBrightThenDark,
                        {5, 12},
                        "\x1b[0;35;40my"};

INSTANTIATE_TEST_SUITE_P(
    Changes, DoorCost,
    ::testing::Values(
        CostCase{"OneCellLeftIsBS", kAbc, {5, 13}, kAbc, {5, 12}, "\b"},
        // The character under the way, in the attributes in force: itself.
        CostCase{"OneCellRightOverACharacterIsTheCharacter", kAbc, {5, 12}, kAbc, {5, 13}, "c"},
        CostCase{"TwoBlanksRightAreTheBlanks", {}, {5, 10}, {}, {5, 12}, "  "}, kTenColumnsRight,
        CostCase{"OneRowDownIsCUD", {}, {5, 10}, {}, {6, 10}, "\x1b[B"},
        CostCase{"NextRowsStartIsCRLF", {}, {4, 30}, {}, {5, 1}, "\r\n"},
        CostCase{"TopLeftIsCSIH", {}, {5, 12}, {}, {1, 1}, "\x1b[H"},
        CostCase{"ColumnOneIsCSIRowH", {}, {20, 40}, {}, {5, 1}, "\x1b[5H"},
        // Not CSI ; column H, which qodem draws as text.
        CostCase{"RowOneIsWrittenBeforeAColumn", {}, {20, 40}, {}, {1, 30}, "\x1b[1;30H"},
        kRowsEndBlanked,
        // The screen blanked: home, then ED 2 (from home every client clears
        // it all, and the cursor is known there).
        CostCase{"AllBlankedIsED",
                 {{3, 1, "one line of text", 7}, {4, 1, "and another", 7}, {9, 1, "a third", 7}},
                 {1, 1},
                 {},
                 {1, 1},
                 "\x1b[H\x1b[2J"},
        // Bold on over the colour in force: only what comes on.
        CostCase{"BoldAndAColourComeOnTogether",
                 {},
                 {5, 10},
                 {{5, 10, "x", 11}},
                 {5, 11},
                 "\x1b[1;36mx"},
        kBoldOff),
    [](const auto& info) { return std::string(info.param.name); });

// A renderer started without the relative moves and with an sgr0 that has
// more than its reset takes the ANSI-BBS ones when they arrive: after the
// whole redraw they bring, a change goes the cheapest way of the new ones.
TEST(NewCapabilitiesCost, BringTheirMovesAndResets) {
  const TerminalCapabilities caps = TerminalProfile::forAnsiBbs().caps;
  TerminalCapabilities without = caps;
  without.cursorRight.clear();
  without.parmRight.clear();
  without.columnAddress.clear();
  without.exitAttributes = "\x1b[0m\x1b(B";
  for (const CostCase& c : {kTenColumnsRight, kBoldOff}) {
    SCOPED_TRACE(c.name);
    runCase(c, caps, {.newlineGlitch = false, .codePage437 = true}, &without);
  }
}

class XtermCost : public ::testing::TestWithParam<CostCase> {};

// xterm's entry: cud1 is a line feed, which the terminal's line may turn
// into CR LF, so it moves down only from column 1; bce lets el and clear
// fill with the black background. Whether its erase also keeps the
// foreground is not known, so a blank the cursor lands on after a clear is
// sent again in its own colours (SP BS).
TEST_P(XtermCost, CheapestEncodingShowsTheFrame) {
  const std::optional<TerminalCapabilities> caps =
      TerminalCapabilities::fromTerminfo("xterm-256color");
  if (!caps) GTEST_SKIP() << "no terminfo entry xterm-256color";
  ASSERT_TRUE(caps->backColourErase);
  runCase(GetParam(), *caps, {.newlineGlitch = true, .backColourErase = true});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, XtermCost,
    ::testing::Values(CostCase{"NextRowsStartIsCRLF", {}, {4, 30}, {}, {5, 1}, "\r\n \b"},
                      CostCase{"OneRowDownInMidRowIsCud", {}, {4, 30}, {}, {5, 30}, "\x1b[B \b"},
                      CostCase{"OneCellLeftIsCub1", kAbc, {5, 13}, kAbc, {5, 12}, "\b"},
                      kRowsEndBlanked,
                      // The bright half is its own colour here: a change of colour only.
                      CostCase{"ColourChangeOnly",
                               kBright,
                               {5, 11},
                               kBrightThenDark,
                               {5, 12},
                               "\x1b[35my\x1b[37m \b"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crform
