// The terminal renderer, seen through a small terminal emulator: what the
// terminal shows after each frame (glyphs, colours, blink, cursor), what is
// sent again when little changes, redraws for a new size, the message on a
// terminal that is too small, cursor shapes, the bottom-right corner, the
// fallback glyphs without UTF-8 and the bytes that give the terminal back.

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <random>
#include <string>
#include <utility>

#include <sys/ioctl.h>
#include <sys/wait.h>

#include "app/screens.hpp"
#include "console/cp437.hpp"
#include "platform/signals/signals.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "platform/terminal/terminal_renderer.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "tests/child_process.hpp"
#include "tests/console_fixture.hpp"
#include "tests/door_caller.hpp"  // visibleBytes
#include "tests/pty_pair.hpp"
#include "tests/test_frames.hpp"
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

using platform::GlyphSet;
using platform::TerminalCapabilities;
using platform::TerminalRenderer;
using platform::TerminalSize;
using testing::VirtualTerminal;
using testing::VirtualTerminalOptions;

constexpr int kAnsiToTextMode[8] = {0, 4, 2, 6, 1, 5, 3, 7};

TerminalCapabilities capsFor(const std::string& name) {
  if (name == "built-in ansi") return TerminalCapabilities::ansi();
  auto caps = TerminalCapabilities::fromTerminfo(name.c_str());
  if (!caps) throw std::runtime_error("no terminfo entry " + name);
  return *caps;
}

VirtualTerminal terminalFor(const TerminalCapabilities& caps, TerminalSize size = {25, 80}) {
  VirtualTerminalOptions o;
  o.rows = size.rows;
  o.columns = size.columns;
  o.newlineGlitch = caps.newlineGlitch;
  o.pcCharset = caps.name == "ansi";
  return VirtualTerminal(o);
}

// The colour a cell shows as a text-mode colour number, -1 for the default.
int shownColour(const testing::TerminalCell& c) {
  if (c.foreground < 0) return c.bold ? 15 : -1;
  return kAnsiToTextMode[c.foreground & 7] + ((c.foreground >= 8 || c.bold) ? 8 : 0);
}

// Every cell of the terminal shows the frame: the glyph, the colour where
// the terminal has colours (bold for the bright half where it has none),
// blink, the black background.
void expectShows(const VirtualTerminal& vt, const Frame& frame, const TerminalCapabilities& caps) {
  EXPECT_TRUE(vt.unknown.empty()) << vt.unknown.front();
  EXPECT_EQ(vt.scrolls, 0);
  const bool colour = caps.colours >= 8;
  // A terminal that scrolls when its bottom-right cell is written, and
  // cannot be told not to, never gets that cell.
  const bool cornerUnreachable =
      caps.autoMargins && !caps.newlineGlitch && caps.autoMarginsOff.empty();
  int mismatches = 0;
  for (int r = 1; r <= 25 && mismatches < 5; ++r) {
    for (int c = 1; c <= 80 && mismatches < 5; ++c) {
      if (cornerUnreachable && r == 25 && c == 80) continue;
      const Cell& want = frame.at(r, c);
      const testing::TerminalCell& got = vt.at(r, c);
      const std::string glyph = cp437::utf8(cp437::toUnicode(want.character));
      // A blank shows only its background.
      auto isBlank = [](const std::string& g) { return g == " " || g == "\u00A0"; };
      const bool blank = isBlank(glyph);
      bool ok = (got.glyph == glyph || (blank && isBlank(got.glyph))) &&
                (blank || got.blink == want.blink);
      if (colour) {
        ok = ok && (blank || shownColour(got) == (want.foreground & 15)) &&
             got.background == kAnsiToTextMode[want.background & 7];
      } else {
        ok = ok && (blank || got.bold == (want.foreground >= 8));
      }
      if (!ok) {
        ++mismatches;
        ADD_FAILURE() << "row " << r << " column " << c << ": shows '" << got.glyph << "' colour "
                      << shownColour(got) << " bg " << got.background << (got.blink ? " blink" : "")
                      << ", wants '" << glyph << "' colour " << int(want.foreground) << " bg "
                      << int(want.background) << (want.blink ? " blink" : "");
      }
    }
  }
}

class RendererOn : public ::testing::TestWithParam<std::string> {};

TEST_P(RendererOn, TerminalShowsEveryFrameExactly) {
  const TerminalCapabilities caps = capsFor(GetParam());
  TerminalRenderer renderer(caps, GlyphSet::unicode());
  VirtualTerminal vt = terminalFor(caps);
  const testing::ApplicationScreens screens = testing::applicationScreens();

  vt.feed(renderer.render(screens.title, {25, 80}));
  expectShows(vt, screens.title, caps);
  EXPECT_EQ(vt.cursorVisible(), caps.hideCursor.empty()) << "hidden where the terminal can hide it";
  vt.feed(renderer.render(screens.menu, {25, 80}));
  expectShows(vt, screens.menu, caps);
  Frame frame = testing::allGlyphsAllColours();
  vt.feed(renderer.render(frame, {25, 80}));
  expectShows(vt, frame, caps);

  // Frames that change a few cells at a time, with colours and blink.
  std::mt19937 random(2024);
  for (int step = 0; step < 60; ++step) {
    const int changes = 1 + static_cast<int>(random() % 40);
    for (int n = 0; n < changes; ++n) {
      Cell& c = frame.cells[random() % frame.cells.size()];
      c.character = static_cast<std::uint8_t>(random() % 256);
      const int colour = static_cast<int>(random() % 32);
      c.foreground = static_cast<std::uint8_t>(colour & 15);
      c.blink = colour >= 16;
    }
    vt.feed(renderer.render(frame, {25, 80}));
    expectShows(vt, frame, caps);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RendererOn,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen", "linux",
                                           "vt100", "rxvt-unicode-256color", "ansi",
                                           "built-in ansi"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(Renderer, SendsOnlyWhatChanged) {
  const TerminalCapabilities caps = capsFor("xterm-256color");
  TerminalRenderer renderer(caps, GlyphSet::unicode());
  VirtualTerminal vt = terminalFor(caps);
  const testing::ApplicationScreens screens = testing::applicationScreens();
  vt.feed(renderer.render(screens.title, {25, 80}));
  EXPECT_EQ(vt.cellsWritten, 25 * 80);

  EXPECT_EQ(renderer.render(screens.title, {25, 80}), "") << "an unchanged frame sends nothing";

  Frame moved = screens.title;
  moved.cursor = {3, 7};  // the cursor is hidden: nothing to show
  EXPECT_EQ(renderer.render(moved, {25, 80}), "");

  Frame one = moved;
  one.cells[5].character = 'Z';
  int before = vt.cellsWritten;
  vt.feed(renderer.render(one, {25, 80}));
  EXPECT_EQ(vt.cellsWritten - before, 1);
  expectShows(vt, one, caps);

  Frame recoloured = one;
  recoloured.cells[5].foreground = 12;   // the Z in another colour
  recoloured.cells[7].blink = true;      // a blank blinking: nothing to see
  recoloured.cells[8].foreground = 3;    // a blank in another colour: the same
  recoloured.cells[9].character = 0xFF;  // a blank of another byte
  before = vt.cellsWritten;
  vt.feed(renderer.render(recoloured, {25, 80}));
  EXPECT_EQ(vt.cellsWritten - before, 1);
  expectShows(vt, recoloured, caps);
  recoloured.cells[10].background = 1;  // a blank's background shows
  before = vt.cellsWritten;
  vt.feed(renderer.render(recoloured, {25, 80}));
  EXPECT_EQ(vt.cellsWritten - before, 1);
  expectShows(vt, recoloured, caps);

  // The menu after the title: only the cells that look different. The
  // menu's clear leaves every blank in another (unseen) colour.
  before = vt.cellsWritten;
  vt.feed(renderer.render(screens.menu, {25, 80}));
  expectShows(vt, screens.menu, caps);
  int differing = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell& now = screens.menu.at(r, c);
      const Cell& was = recoloured.at(r, c);
      const bool bothBlank = (now.character == ' ' || now.character == 0) &&
                             (was.character == ' ' || was.character == 0 || was.character == 0xFF);
      differing += (bothBlank ? now.background == was.background : now == was) ? 0 : 1;
    }
  }
  EXPECT_EQ(vt.cellsWritten - before, differing);
  EXPECT_LT(differing, 400);
  EXPECT_EQ(vt.clears, 1) << "only the first frame clears";
}

TEST(Renderer, NewSizeRedrawsEverythingAtTopLeft) {
  const TerminalCapabilities caps = capsFor("xterm-256color");
  TerminalRenderer renderer(caps, GlyphSet::unicode());
  const testing::ApplicationScreens screens = testing::applicationScreens();
  (void)renderer.render(screens.menu, {25, 80});
  // After a resize the terminal's content is unknown: a terminal that sees
  // only the new frame's bytes shows the whole screen.
  VirtualTerminal larger = terminalFor(caps, {30, 100});
  larger.feed(renderer.render(screens.menu, {30, 100}));
  expectShows(larger, screens.menu, caps);
  for (int r = 1; r <= 30; ++r) {
    for (int c = (r <= 25 ? 81 : 1); c <= 100; ++c) EXPECT_EQ(larger.at(r, c).glyph, " ");
  }
  // So does an invalidated renderer at the same size (a SIGWINCH redraw).
  renderer.invalidate();
  VirtualTerminal again = terminalFor(caps, {30, 100});
  again.feed(renderer.render(screens.menu, {30, 100}));
  expectShows(again, screens.menu, caps);
}

TEST(Renderer, TooSmallTerminalGetsAMessageThenTheScreen) {
  const TerminalCapabilities caps = capsFor("xterm-256color");
  const testing::ApplicationScreens screens = testing::applicationScreens();

  for (TerminalSize small : {TerminalSize{24, 80}, TerminalSize{25, 79}, TerminalSize{8, 30}}) {
    TerminalRenderer renderer(caps, GlyphSet::unicode());
    VirtualTerminal vt = terminalFor(caps, small);
    vt.feed(renderer.render(screens.title, small));
    EXPECT_FALSE(renderer.fits());
    EXPECT_TRUE(vt.unknown.empty());
    EXPECT_EQ(vt.scrolls, 0);
    EXPECT_FALSE(vt.cursorVisible());
    std::string all;
    for (int r = 1; r <= small.rows; ++r) {
      EXPECT_LE(static_cast<int>(vt.rowText(r).size()), small.columns);
      all += vt.rowText(r) + " ";
    }
    EXPECT_NE(all.find("at least 80 columns and 25 rows"), std::string::npos) << all;
    EXPECT_NE(all.find("This one has " + std::to_string(small.columns) + " columns and " +
                       std::to_string(small.rows) + " rows."),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("QUiCKSAND"), std::string::npos);
    EXPECT_EQ(renderer.render(screens.menu, small), "") << "the message is sent once per size";

    // Large enough again: the whole screen comes back.
    vt = terminalFor(caps);
    vt.feed(renderer.render(screens.menu, {25, 80}));
    EXPECT_TRUE(renderer.fits());
    expectShows(vt, screens.menu, caps);
  }
}

struct ShapeCase {
  const char* terminal;
  CursorShape shape;
  bool visible;
  int style;        // DECSCUSR value the terminal got, -1 none
  int linuxCursor;  // the Linux console's CSI ? n c, -1 none
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.terminal << " shape " << static_cast<int>(c.shape);
}

class CursorShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CursorShapes, ShowTheNearestTheTerminalHas) {
  const ShapeCase& c = GetParam();
  const TerminalCapabilities caps = capsFor(c.terminal);
  TerminalRenderer renderer(caps, GlyphSet::unicode());
  VirtualTerminal vt = terminalFor(caps);
  Frame frame = testing::applicationScreens().menu;
  vt.feed(renderer.render(frame, {25, 80}));
  frame.shape = c.shape;
  frame.cursor = {16, 81};  // the pending column shows in column 80
  vt.feed(renderer.render(frame, {25, 80}));
  EXPECT_TRUE(vt.unknown.empty()) << vt.unknown.front();
  EXPECT_EQ(vt.cursorVisible(), c.visible);
  EXPECT_EQ(vt.cursorStyle(), c.style);
  // civis/cnorm of the Linux console also send CSI ? n c (1 hides, 0 resets).
  EXPECT_EQ(vt.linuxCursor(), c.linuxCursor);
  if (c.visible) {
    EXPECT_EQ(vt.row(), 16);
    EXPECT_EQ(vt.column(), 80);
  }
  // Back to hidden, then the terminal's own cursor as at the start.
  frame.shape = CursorShape::hidden;
  vt.feed(renderer.render(frame, {25, 80}));
  EXPECT_FALSE(vt.cursorVisible());
  frame.shape = CursorShape::normal;
  vt.feed(renderer.render(frame, {25, 80}));
  EXPECT_TRUE(vt.cursorVisible());
  if (c.style >= 0) {
    EXPECT_EQ(vt.cursorStyle(), 0) << "DECSCUSR 0: the terminal's own shape and blinking";
    EXPECT_EQ(vt.cursorBlink(), -1) << "blinking is DECSCUSR's; cnorm's CSI ? 12 l stops it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CursorShapes,
    ::testing::Values(ShapeCase{"xterm-256color", CursorShape::underline, true, 4, -1},
                      ShapeCase{"xterm-256color", CursorShape::halfBlock, true, 2, -1},
                      ShapeCase{"xterm-256color", CursorShape::normal, true, -1, -1},
                      ShapeCase{"tmux-256color", CursorShape::underline, true, 4, -1},
                      ShapeCase{"linux", CursorShape::underline, true, -1, 2},
                      ShapeCase{"linux", CursorShape::halfBlock, true, -1, 4},
                      ShapeCase{"linux", CursorShape::normal, true, -1, 0},
                      ShapeCase{"screen", CursorShape::underline, true, -1, -1},
                      ShapeCase{"screen", CursorShape::halfBlock, true, -1, -1}));

// Entries without Ss, of terminals known to take DECSCUSR: overwrite and
// insert still show different cursors, and the end gives back the
// terminal's own (rxvt-unicode's DECSCUSR 0 is a blinking block, its own
// cursor a steady one).
// The editor's cursors change the shape only where the user's own can be
// given back exactly: the style the terminal reported, or DECSCUSR 0 where
// that is the user's setting. Elsewhere the shape (and its blinking: no
// cvvis) stays as the user has it for the whole run.
TEST(CursorShapes, ChangedOnlyWhereTheUsersOwnGoesBack) {
  struct Case {
    const char* entry;
    std::optional<int> reported;      // the DECRQSS answer at start
    int underline, halfBlock, atEnd;  // DECSCUSR as the terminal has it, -1 never sent
  };
  const Case cases[] = {
      {"mlterm", 2, 4, 2, 2},                        // no Ss in its entry
      {"xterm-256color", 4, 4, 2, 4},                // a terminal that reports
      {"xterm-256color", std::nullopt, -1, -1, -1},  // one that does not
      {"rxvt-unicode-256color", std::nullopt, -1, -1, -1},
      {"rxvt-unicode-256color", 4, -1, -1, -1},  // its 0 is a blinking block
      {"screen-256color", std::nullopt, -1, -1, -1},
      {"xterm-kitty", 1, 4, 2, 0},  // 1: nothing set; 0 the user's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " reporting " +
                 (c.reported ? std::to_string(*c.reported) : "nothing"));
    auto entry = TerminalCapabilities::fromTerminfo(c.entry);
    if (!entry)
      GTEST_SKIP() << "no terminfo entry " << c.entry << " (Debian's ncurses-term has it)";
    platform::TerminalEnvironment env;
    env.term = c.entry;
    platform::TerminalAnswers answers;
    answers.cursorStyle = c.reported;
    const TerminalCapabilities caps =
        platform::TerminalProfile::forLocalTerminal(env, entry, answers, false).caps;
    TerminalRenderer renderer(caps, GlyphSet::unicode());
    VirtualTerminal vt = terminalFor(caps);
    Frame frame = testing::applicationScreens().menu;
    frame.shape = CursorShape::underline;
    vt.feed(renderer.render(frame, {25, 80}));
    EXPECT_EQ(vt.cursorStyle(), c.underline);
    frame.shape = CursorShape::halfBlock;
    vt.feed(renderer.render(frame, {25, 80}));
    EXPECT_EQ(vt.cursorStyle(), c.halfBlock);
    vt.feed(renderer.restoreSequence());
    EXPECT_EQ(vt.cursorStyle(), c.atEnd);
    EXPECT_EQ(vt.cursorBlink(), -1) << "cnorm's CSI ? 12 l would stop a blinking cursor";
    EXPECT_TRUE(vt.cursorVisible());
  }
}

TEST(Renderer, BottomRightCornerNeverScrollsTheScreen) {
  Frame frame = testing::applicationScreens().title;
  frame.cells.back().character = 0xDB;  // row 25, column 80

  // Automatic margins that wrap at once, with a way to turn them off.
  TerminalCapabilities wraps = capsFor("xterm-256color");
  wraps.newlineGlitch = false;
  {
    TerminalRenderer renderer(wraps, GlyphSet::unicode());
    VirtualTerminal vt = terminalFor(wraps);
    vt.feed(renderer.render(frame, {25, 80}));
    expectShows(vt, frame, wraps);
  }
  // Without one (the PC "ansi" entry) the corner cell is left alone.
  const TerminalCapabilities ansi = capsFor("ansi");
  ASSERT_FALSE(ansi.newlineGlitch);
  ASSERT_TRUE(ansi.autoMarginsOff.empty());
  TerminalRenderer renderer(ansi, GlyphSet::unicode());
  VirtualTerminal vt = terminalFor(ansi);
  vt.feed(renderer.render(frame, {25, 80}));
  EXPECT_EQ(vt.scrolls, 0);
  EXPECT_EQ(vt.rowText(12), std::string(23, ' ') + "QUiCKSAND COURiER APPLiCATiON");
  EXPECT_FALSE(vt.at(25, 80).written);
  // On a larger terminal the cell is no corner and is drawn.
  TerminalRenderer wide(ansi, GlyphSet::unicode());
  VirtualTerminal big = terminalFor(ansi, {26, 81});
  big.feed(wide.render(frame, {26, 81}));
  EXPECT_EQ(big.at(25, 80).glyph, "█");
}

TEST(Renderer, RestoreSequenceGivesTheTerminalBack) {
  const TerminalCapabilities caps = capsFor("xterm-256color");
  TerminalRenderer renderer(caps, GlyphSet::unicode());
  VirtualTerminal vt = terminalFor(caps);
  Frame frame = testing::applicationScreens().menu;
  frame.shape = CursorShape::underline;
  vt.feed(renderer.render(frame, {25, 80}));
  ASSERT_EQ(vt.cursorStyle(), 4);
  vt.feed(renderer.restoreSequence());
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursorStyle(), 0) << "the terminal's own shape, not xterm's Se (a steady block)";
  EXPECT_EQ(vt.cursorBlink(), -1) << "cnorm's CSI ? 12 l would stop a blinking cursor";
  vt.feed("X");  // what the shell prints next has no colours of ours
  const testing::TerminalCell& x = vt.at(vt.row(), vt.column() - 1);
  EXPECT_EQ(x.glyph, "X");
  EXPECT_EQ(x.foreground, -1);
  EXPECT_EQ(x.background, -1);
  EXPECT_FALSE(x.bold || x.blink);

  // Without a shape change the restore leaves the terminal's own style alone.
  TerminalRenderer plain(caps, GlyphSet::unicode());
  (void)plain.render(testing::applicationScreens().menu, {25, 80});
  VirtualTerminal fresh = terminalFor(caps);
  fresh.feed(plain.restoreSequence());
  EXPECT_EQ(fresh.cursorStyle(), -1);
  EXPECT_TRUE(fresh.cursorVisible());

  // The style the terminal said it had at start goes back, here a steady
  // underline; the normal cursor is that style too.
  TerminalCapabilities told = caps;
  told.ownCursorStyle = 4;
  TerminalRenderer user(told, GlyphSet::unicode());
  VirtualTerminal back = terminalFor(told);
  frame.shape = CursorShape::halfBlock;
  back.feed(user.render(frame, {25, 80}));
  ASSERT_EQ(back.cursorStyle(), 2);
  back.feed(user.restoreSequence());
  EXPECT_EQ(back.cursorStyle(), 4);
  frame.shape = CursorShape::normal;
  back.feed(user.render(frame, {25, 80}));
  EXPECT_EQ(back.cursorStyle(), 4);
}

// New capabilities after the first frames (the start query's answers): the
// screen sent so far stays as it is, and what follows uses the new ones,
// the cursor's style and the style given back at the end. Capabilities
// that send the cells otherwise (another entry's colours) draw the next
// frame whole, in the new colours.
TEST(Renderer, NewCapabilitiesGoOnFromWhatTheTerminalShows) {
  const TerminalCapabilities caps = capsFor("xterm-256color");
  TerminalRenderer renderer(caps, GlyphSet::unicode());
  VirtualTerminal vt = terminalFor(caps);
  Frame frame = testing::applicationScreens().menu;
  vt.feed(renderer.render(frame, {25, 80}));

  TerminalCapabilities told = caps;
  told.ownCursorStyle = 4;
  told.keyModeOn = "\x1b[>1u";
  told.keyModeOff = "\x1b[<u";
  renderer.setCapabilities(told);
  EXPECT_EQ(renderer.render(frame, {25, 80}), "") << "nothing to send again";
  frame.shape = CursorShape::halfBlock;
  frame.cursor = {3, 7};
  const int before = vt.cellsWritten;
  vt.feed(renderer.render(frame, {25, 80}));
  EXPECT_LE(vt.cellsWritten - before, 1) << "at most the cell under the cursor";
  EXPECT_EQ(vt.cursorStyle(), 2);
  EXPECT_EQ(vt.clears, 1);
  const std::string restore = renderer.restoreSequence();
  EXPECT_NE(restore.find(told.keyModeOff), std::string::npos);
  vt.feed(restore);
  EXPECT_EQ(vt.cursorStyle(), 4);

  // Eight colours, the bright half as bold: the next frame is drawn whole.
  TerminalCapabilities eight = capsFor("xterm");
  renderer.setCapabilities(eight);
  VirtualTerminal redrawn = terminalFor(eight);
  redrawn.feed(renderer.render(frame, {25, 80}));
  EXPECT_EQ(redrawn.clears, 1);
  expectShows(redrawn, frame, eight);
}

// The cell under the cursor is sent with its own foreground, blank or not
// (rxvt-unicode, mlterm and konsole draw the cursor in it): in the first
// draw, after a move onto a blank that kept another foreground, and after a
// redraw. The cursor is given back on a row of the terminal's own colours,
// the cells drawn staying as they are.
TEST(Renderer, CellUnderTheCursorHasItsOwnForeground) {
  for (const char* entry : {"xterm-256color", "screen-256color", "built-in ansi"}) {
    SCOPED_TRACE(entry);
    const TerminalCapabilities caps = capsFor(entry);
    TerminalRenderer renderer(caps, GlyphSet::unicode());
    VirtualTerminal vt = terminalFor(caps);
    Frame frame;
    for (int c = 1; c <= 43; ++c) frame.cells[TextScreen::cellIndex(16, c)] = {' ', 0, 0, false};
    frame.cells[TextScreen::cellIndex(16, 44)] = {' ', 14, 1, false};  // yellow on blue
    frame.cells[TextScreen::cellIndex(16, 45)] = {' ', 2, 1, false};   // green on blue
    frame.cells[TextScreen::cellIndex(16, 46)] = {'X', 7, 1, false};
    frame.shape = CursorShape::underline;
    frame.cursor = {16, 44};
    const int yellow = caps.colours >= 16 ? 11 : 3;

    vt.feed(renderer.render(frame, {25, 80}));
    EXPECT_EQ(vt.at(16, 44).foreground, yellow) << "first draw";
    EXPECT_EQ(vt.at(16, 44).background, 4);
    frame.cursor = {16, 45};
    vt.feed(renderer.render(frame, {25, 80}));
    EXPECT_EQ(vt.at(16, 45).foreground, 2) << "after the move";
    EXPECT_EQ(vt.row(), 16);
    EXPECT_EQ(vt.column(), 45);
    renderer.forget();
    vt.feed(renderer.render(frame, {25, 80}));
    EXPECT_EQ(vt.at(16, 45).foreground, 2) << "after a redraw";
    expectShows(vt, frame, caps);

    vt.feed(renderer.restoreSequence());
    // Given back at the start of the next row, on the terminal's own
    // colours; the row it stood on stays as drawn.
    for (int c = 1; c <= 80; ++c) {
      EXPECT_EQ(vt.at(17, c).background, -1) << "given back on the terminal's own colours";
    }
    EXPECT_EQ(vt.at(16, 44).background, 4) << "the screen stays";
    EXPECT_EQ(vt.at(16, 45).background, 4) << "the screen stays";
    EXPECT_EQ(vt.row(), 17);
    EXPECT_EQ(vt.column(), 1);
    frame.cursor = {16, 46};
    vt.feed(renderer.render(frame, {25, 80}));
    vt.feed(renderer.restoreSequence());
    EXPECT_EQ(vt.at(16, 46).glyph, "X") << "a character stays";
    EXPECT_EQ(vt.at(16, 46).background, 4);
  }
}

// A typed character, as the line editor shows it: the character, the blank
// cell now under the cursor in its own colours, and the cursor one cell
// back, with cub1 where the entry has one. In the last column the terminal's
// cursor waits to wrap, so only an address puts it back.
TEST(Renderer, ATypedCharacterCostsItsCellTheCursorsCellAndAStepBack) {
  for (const char* entry : {"xterm-256color", "tmux-256color", "linux", "built-in ansi"}) {
    SCOPED_TRACE(entry);
    const TerminalCapabilities caps = capsFor(entry);
    for (const int column : {28, 79}) {
      SCOPED_TRACE("typed in column " + std::to_string(column));
      TerminalRenderer renderer(caps, GlyphSet::unicode());
      VirtualTerminal vt = terminalFor(caps);
      Frame frame;
      // The field's blanks in yellow, after blanks that were drawn first in
      // light cyan: they keep light cyan on the terminal, as unseen.
      for (int c = 1; c <= 80; ++c) {
        frame.cells[TextScreen::cellIndex(9, c)] = {
            ' ', static_cast<std::uint8_t>(c <= column ? 11 : 14), 0, false};
      }
      frame.shape = CursorShape::underline;
      frame.cursor = {9, column};
      vt.feed(renderer.render(frame, {25, 80}));

      frame.cells[TextScreen::cellIndex(9, column)] = {'J', 5, 0, false};
      frame.cursor = {9, column + 1};
      const std::string typed = renderer.render(frame, {25, 80});
      vt.feed(typed);
      expectShows(vt, frame, caps);
      EXPECT_EQ(vt.row(), 9);
      EXPECT_EQ(vt.column(), column + 1);
      const bool stepBack = column + 1 < 80 && !caps.cursorLeft.empty();
      const std::string back =
          stepBack ? caps.cursorLeft : "\x1b[9;" + std::to_string(column + 1) + "H";
      EXPECT_TRUE(typed.ends_with(" " + back)) << testing::visibleBytes(typed);
      EXPECT_EQ(typed.find("\x1b[9;"), stepBack ? std::string::npos : typed.size() - back.size())
          << "one address at most, and only to step back: " << testing::visibleBytes(typed);
    }
  }
}

// A stop for job control: the restore bytes go out, the shell uses the
// terminal, and when the program goes on the renderer forgets what it had
// sent. The next frame then shows the whole screen and the cursor as the
// frame has it, whatever the terminal was left with.
struct GivenAwayCase {
  const char* name;
  CursorShape shape;
  bool visible;
  int style;  // DECSCUSR value the terminal is left with
};

void PrintTo(const GivenAwayCase& c, std::ostream* os) {
  *os << c.name;
}

class GivenAway : public ::testing::TestWithParam<GivenAwayCase> {};

TEST_P(GivenAway, TheFrameAfterForgetShowsTheScreenAndTheCursorAnew) {
  const GivenAwayCase& c = GetParam();
  const TerminalCapabilities caps = capsFor("xterm-256color");
  TerminalRenderer renderer(caps, GlyphSet::unicode());
  VirtualTerminal vt = terminalFor(caps);
  Frame frame = testing::applicationScreens().menu;
  frame.shape = c.shape;
  frame.cursor = {16, 44};
  vt.feed(renderer.render(frame, {25, 80}));
  vt.feed(renderer.restoreSequence());
  vt.feed("\x1b[1;1H$ echo \x1b[31mred\r\n$ ");  // the shell, colours and all

  renderer.forget();
  vt.feed(renderer.render(frame, {25, 80}));
  expectShows(vt, frame, caps);
  EXPECT_EQ(vt.cursorVisible(), c.visible);
  EXPECT_EQ(vt.cursorStyle(), c.style);
  if (c.visible) {
    EXPECT_EQ(vt.row(), 16);
    EXPECT_EQ(vt.column(), 44);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GivenAway,
    ::testing::Values(GivenAwayCase{"hidden", CursorShape::hidden, false, -1},
                      GivenAwayCase{"underline", CursorShape::underline, true, 4},
                      // xterm's Se leaves a steady block; the normal shape
                      // stays the terminal's own.
                      GivenAwayCase{"halfBlock", CursorShape::halfBlock, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The display on a real terminal: the program went on after a stop (as
// after fg: the terminal is taken again) or the terminal was resized while it
// waited for no key (a tune, a long print); the next frame is drawn whole,
// not as changes to what the shell or the resize has left on the terminal.
TEST(TerminalDisplay, AFrameAfterGoingOnFromAStopOrAResizeIsDrawnWhole) {
  for (const int sig : {SIGCONT, SIGWINCH}) {
    SCOPED_TRACE(sig == SIGCONT ? "continued" : "resized");
    testing::PtyPair pty;
    const winsize size{25, 80, 0, 0};
    ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &size), 0);
    const TerminalCapabilities caps = capsFor("xterm-256color");
    const Frame frame = testing::applicationScreens().menu;
    const int status = testing::inChild([&] {
      platform::signals::install();
      platform::TerminalSession session(pty.slave, false);
      platform::TerminalDisplay display(session, caps, GlyphSet::unicode());
      display.show(frame);
      ::raise(sig);
      display.show(frame);
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string sent = pty.output();
    const std::string first = caps.keypadTransmit + caps.keyModeOn +
                              TerminalRenderer(caps, GlyphSet::unicode()).render(frame, {25, 80});
    ASSERT_TRUE(sent.starts_with(first));
    VirtualTerminal vt = terminalFor(caps);
    vt.feed(sent.substr(first.size()));
    expectShows(vt, frame, caps);
  }
}

// ---------------------------------------------------------------------------
// Glyphs without UTF-8.

struct FallbackCase {
  std::uint8_t byte;
  const char* onVt100;  // line drawing where it has the glyph
  const char* onAnsi;   // the PC entry draws from code page 437 itself
};

TEST(FallbackGlyphs, LineDrawingWhereTheTerminalHasItAsciiOtherwise) {
  const FallbackCase cases[] = {
      {0xDA, "┌", "┌"}, {0xC9, "┌", "┌"}, {0xBF, "┐", "┐"}, {0xC0, "└", "└"}, {0xD9, "┘", "┘"},
      {0xC4, "─", "─"}, {0xCD, "─", "─"}, {0xB3, "│", "│"}, {0xBA, "│", "│"}, {0xC5, "┼", "┼"},
      {0xC3, "├", "├"}, {0xB4, "┤", "┤"}, {0xC2, "┬", "┬"}, {0xC1, "┴", "┴"}, {0xB1, "▒", "▒"},
      {0xDB, "#", "█"}, {0xF9, "·", "■"}, {0xF8, "°", "°"}, {0xF1, "±", "±"}, {0x04, "◆", "♦"},
      {0x10, ">", "►"}, {0x18, "^", "↑"}, {0xF4, ".", "."}, {0xF5, "'", "'"}, {0x01, "o", "o"},
      {0x82, "e", "e"}, {0x9C, "£", "£"}, {0x7F, "^", "^"}, {0x00, " ", " "}, {'A', "A", "A"},
      {0xFF, " ", " "},
  };
  for (const char* name : {"vt100", "ansi"}) {
    const TerminalCapabilities caps = capsFor(name);
    TerminalRenderer renderer(caps, GlyphSet::fallback(caps));
    VirtualTerminal vt = terminalFor(caps);
    Frame frame;
    // Each glyph between two letters, so that leaving line drawing is seen too.
    int i = 0;
    for (const FallbackCase& c : cases) {
      frame.cells[static_cast<std::size_t>(i++)].character = 'a';
      frame.cells[static_cast<std::size_t>(i++)].character = c.byte;
    }
    frame.cells[static_cast<std::size_t>(i)].character = 'a';
    vt.feed(renderer.render(frame, {25, 80}));
    EXPECT_TRUE(vt.unknown.empty()) << vt.unknown.front();
    i = 0;
    for (const FallbackCase& c : cases) {
      EXPECT_EQ(vt.at(1, i + 1).glyph, "a") << name << " before byte " << int(c.byte);
      EXPECT_EQ(vt.at(1, i + 2).glyph,
                std::string(name == std::string("vt100") ? c.onVt100 : c.onAnsi))
          << name << " byte " << int(c.byte);
      i += 2;
    }
    EXPECT_EQ(vt.at(1, i + 1).glyph, "a");
  }
}

TEST(FallbackGlyphs, EveryByteBecomesOneCellOfPrintableText) {
  for (const char* name : {"vt100", "xterm", "screen", "linux", "dumb"}) {
    const TerminalCapabilities caps = capsFor(name);
    const GlyphSet set = GlyphSet::fallback(caps);
    for (int b = 0; b < 256; ++b) {
      const GlyphSet::Glyph& g = set[static_cast<std::uint8_t>(b)];
      ASSERT_EQ(g.bytes.size(), 1u) << name << " byte " << b;
      if (!g.lineDrawing) {
        EXPECT_GE(static_cast<unsigned char>(g.bytes[0]), 0x20) << name << " byte " << b;
        EXPECT_LT(static_cast<unsigned char>(g.bytes[0]), 0x7F) << name << " byte " << b;
      }
    }
  }
}

class LocaleGuard {
 public:
  explicit LocaleGuard(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~LocaleGuard() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST(LocaleGlyphs, Utf8LocaleShowsAllTheGlyphsOtherLocalesNoRawBytes) {
  const TerminalCapabilities caps = capsFor("xterm-256color");
  {
    LocaleGuard utf8("C.UTF-8");
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    const GlyphSet set = GlyphSet::forLocale(caps);
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      EXPECT_EQ(set[byte].bytes, cp437::utf8(cp437::toUnicode(byte))) << "byte " << b;
      EXPECT_FALSE(set[byte].lineDrawing);
    }
    EXPECT_EQ(set[0x01].bytes, "☺");
    EXPECT_EQ(set[0x7F].bytes, "⌂");
    EXPECT_EQ(set[0xDA].bytes, "┌");
  }
  {
    LocaleGuard plain("C");
    const GlyphSet set = GlyphSet::forLocale(caps);
    EXPECT_TRUE(set[0xDA].lineDrawing);
    for (int b = 0; b < 256; ++b) {
      const GlyphSet::Glyph& g = set[static_cast<std::uint8_t>(b)];
      ASSERT_EQ(g.bytes.size(), 1u) << "byte " << b;
      EXPECT_LT(static_cast<unsigned char>(g.bytes[0]), 0x80) << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace crform
