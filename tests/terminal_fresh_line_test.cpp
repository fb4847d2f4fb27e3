// Where the restore leaves the terminal's cursor: at the start of a line of
// its own, that row and the screen below it erased in the terminal's own
// colours, so that the shell's prompt never joins the form's last row and
// never stands on the form's black cells (on a light terminal its cursor
// would not show there). The screen drawn above it stays as it is, apart
// from the scroll a line end on the terminal's bottom row makes.

#include <gtest/gtest.h>

#include <string>

#include "console/display.hpp"
#include "console/text_screen.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_renderer.hpp"
#include "tests/door_caller.hpp"  // visibleBytes
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

using platform::GlyphSet;
using platform::TerminalCapabilities;
using platform::TerminalRenderer;
using platform::TerminalSize;
using testing::VirtualTerminal;

// How the terminal can erase: the rest of the screen (ed), the rest of the
// row (el), only cells (ech), or nothing.
enum class Erase { screen, line, characters, blanks };

TerminalCapabilities capsWith(Erase erase) {
  TerminalCapabilities caps = TerminalCapabilities::ansi();
  if (erase != Erase::screen) caps.clearToEndOfScreen.clear();
  if (erase != Erase::screen && erase != Erase::line) caps.clearToEndOfLine.clear();
  if (erase == Erase::characters) caps.eraseCharacters = "\x1b[%p1%dX";
  return caps;
}

void put(Frame& frame, int row, int column, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    frame.cells[TextScreen::cellIndex(row, column + static_cast<int>(i))] =
        Cell{static_cast<std::uint8_t>(text[i]), 11, 0, false};
  }
}

struct FreshLineCase {
  const char* name;
  Erase erase;
  TerminalSize size;
  Position cursor;  // where the last frame leaves the cursor
  int row;          // the row the cursor is given back on, at column 1
  int scrolls;      // how far the terminal scrolled
};

void PrintTo(const FreshLineCase& c, std::ostream* os) {
  *os << c.name;
}

class FreshLine : public ::testing::TestWithParam<FreshLineCase> {};

// A screen of text on rows 1 to 23, the form's black everywhere, then the
// restore.
TEST_P(FreshLine, TheCursorStartsALineOfItsOwnInTheTerminalsColours) {
  const FreshLineCase& c = GetParam();
  const TerminalCapabilities caps = capsWith(c.erase);
  TerminalRenderer renderer(caps, GlyphSet::unicode());
  Frame frame;
  for (int r = 1; r <= 23; ++r) put(frame, r, 5, "row " + std::to_string(r));
  put(frame, 9, 1, "Handle: abcde");
  frame.cursor = c.cursor;
  frame.shape = CursorShape::normal;
  testing::VirtualTerminalOptions options;
  options.rows = c.size.rows;
  options.columns = c.size.columns;
  VirtualTerminal vt(options);
  vt.feed(renderer.render(frame, c.size));
  ASSERT_EQ(vt.scrolls, 0);
  const std::string restore = renderer.restoreSequence();
  vt.feed(restore);

  EXPECT_EQ(vt.row(), c.row) << testing::visibleBytes(restore);
  EXPECT_EQ(vt.column(), 1) << testing::visibleBytes(restore);
  EXPECT_EQ(vt.scrolls, c.scrolls);
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(vt.at(c.row, column).glyph, " ") << "column " << column;
    EXPECT_EQ(vt.at(c.row, column).background, -1) << "column " << column;
  }
  // The rows above it stay, moved up by the scroll; those below are erased
  // too where the terminal erases to the end of the screen.
  for (int r = 1 + c.scrolls; r <= c.size.rows; ++r) {
    const int now = r - c.scrolls;
    if (now == c.row) continue;
    const bool erased = now > c.row && c.erase == Erase::screen;
    std::string text;
    if (r == 9) {
      text = "Handle: abcde";
    } else if (r <= 23) {
      text = "    row " + std::to_string(r);
    }
    EXPECT_EQ(vt.rowText(now), erased ? "" : text) << "row " << now;
    if (r <= 25) {
      EXPECT_EQ(vt.at(now, 40).background, erased ? -1 : 0) << "row " << now;
    }
  }
  EXPECT_TRUE(vt.unknown.empty()) << vt.unknown.front();
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, FreshLine,
    ::testing::Values(
        // After the farewell or a report's key wait: from that row, no line end.
        FreshLineCase{"columnOneOfAnEmptyRow", Erase::screen, {25, 80}, {24, 1}, 24, 0},
        FreshLineCase{"columnOneOfAnEmptyRowWithEl", Erase::line, {25, 80}, {24, 1}, 24, 0},
        FreshLineCase{"columnOneOfAnEmptyRowWithEch", Erase::characters, {25, 80}, {24, 1}, 24, 0},
        FreshLineCase{"columnOneOfAnEmptyRowWithBlanks", Erase::blanks, {25, 80}, {24, 1}, 24, 0},
        // Behind an answer (a stop signal at a question): from the next row.
        FreshLineCase{"behindText", Erase::screen, {25, 80}, {9, 14}, 10, 0},
        FreshLineCase{"behindTextWithEl", Erase::line, {25, 80}, {9, 14}, 10, 0},
        FreshLineCase{"behindTextWithBlanks", Erase::blanks, {25, 80}, {9, 14}, 10, 0},
        FreshLineCase{"columnOneOfARowWithText", Erase::screen, {25, 80}, {9, 1}, 10, 0},
        FreshLineCase{"lastColumn", Erase::screen, {25, 80}, {9, 80}, 10, 0},
        // On the terminal's bottom row the line end scrolls; on a larger
        // terminal the row below the screen is free.
        FreshLineCase{"bottomRowScrolls", Erase::screen, {25, 80}, {25, 10}, 25, 1},
        FreshLineCase{"bottomRowOfALargerTerminal", Erase::screen, {30, 100}, {25, 10}, 26, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FreshLine, NothingDrawnMovesNothing) {
  TerminalRenderer renderer(TerminalCapabilities::ansi(), GlyphSet::unicode());
  const std::string restore = renderer.restoreSequence();
  EXPECT_EQ(restore.find('\n'), std::string::npos) << testing::visibleBytes(restore);
  EXPECT_EQ(restore.find("\x1b[J"), std::string::npos) << testing::visibleBytes(restore);
}

TEST(FreshLine, AfterTheTooSmallMessageALineOfItsOwn) {
  TerminalRenderer renderer(TerminalCapabilities::ansi(), GlyphSet::unicode());
  testing::VirtualTerminalOptions options;
  options.rows = 20;
  options.columns = 70;
  VirtualTerminal vt(options);
  vt.feed(renderer.render(Frame{}, {20, 70}));
  int lastMessageRow = 0;
  for (int r = 1; r <= 20; ++r) {
    if (!vt.rowText(r).empty()) lastMessageRow = r;
  }
  ASSERT_GT(lastMessageRow, 0);
  vt.feed(renderer.restoreSequence());
  EXPECT_EQ(vt.row(), lastMessageRow + 1);
  EXPECT_EQ(vt.column(), 1);
  EXPECT_FALSE(vt.rowText(lastMessageRow).empty()) << "the message stays";
}

}  // namespace
}  // namespace crform
