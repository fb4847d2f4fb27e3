// The title screen and the main menu, cell by cell.

#include <gtest/gtest.h>

#include <string>

#include "app/screens.hpp"
#include "tests/console_fixture.hpp"
#include "tests/screen_text.hpp"

namespace crform {
namespace {

using testing::rep;
using testing::spaces;
using testing::TestConsole;

// Colour string for 80 cells: `base` everywhere, then ranges painted over.
struct Paint {
  int from, to;
  char colour;
};
std::string colourRow(char base, std::initializer_list<Paint> paints) {
  std::string row(80, base);
  for (const Paint& p : paints) {
    for (int c = p.from; c <= p.to; ++c) row[static_cast<std::size_t>(c - 1)] = p.colour;
  }
  return row;
}

TEST(TitleScreen, ThreeColouredWordsAndThePrompt) {
  TestConsole t;
  t.keys.type("x");
  t.screen().clear();
  showTitleScreen(*t.console);
  EXPECT_EQ(t.row(12), spaces(23) + "QUiCKSAND COURiER APPLiCATiON");
  EXPECT_EQ(t.colours(12), colourRow('7', {{24, 32, 'f'}, {34, 40, '9'}, {42, 52, '1'}}));
  EXPECT_EQ(t.row(23), spaces(30) + "Press Any Key");
  EXPECT_EQ(t.colours(23), colourRow('7', {{1, 43, '8'}}));
  EXPECT_EQ(t.screen().cursor(), (Position{24, 1}));
  EXPECT_TRUE(t.keys.keys.empty());  // the key was taken and dropped
}

TEST(TitleScreen, WaitEndsOnAnyReportedKeyButNotOnCtrlBreak) {
  for (Key k : {Key::character(3), Key::extended(scan::f1), Key::character(13)}) {
    TestConsole t;
    t.keys.press(Key::ctrlBreak());
    t.keys.press(Key::extended(scan::ctrlUp));
    t.keys.press(k);
    t.keys.type("1");
    showTitleScreen(*t.console);
    ASSERT_EQ(t.keys.keys.size(), 1u) << toString(k);
    EXPECT_EQ(t.keys.keys.front(), Key::character('1'));
  }
}

TEST(MainMenu, FrameKeyCapsAndColours) {
  TestConsole t;
  showMainMenu(*t.console);
  const std::string h = "─", v = "│", up = "⌠", down = "⌡";
  const std::string capTop = v + "  " + up + " " + up + spaces(40) + v;
  const std::string capBottom = v + "  " + down + " " + down + spaces(40) + v;
  const std::string rows[11] = {
      "┌" + rep(h, 13) + "QUiCKSAND MAiN MENU" + rep(h, 13) + "┐",
      v + spaces(45) + v,
      capTop,
      v + "  " + v + "1" + v + " FiLL OUT THE COURiER APPLiCATiON" + spaces(7) + v,
      capBottom,
      v + "   ∙" + spaces(41) + v,
      capTop,
      v + "  " + v + "Q" + v + " QUiT BACK TO DOS" + spaces(23) + v,
      capBottom,
      v + spaces(45) + v,
      "└" + rep(h, 45) + "┘",
  };
  for (int r = 0; r < 11; ++r) EXPECT_EQ(t.row(5 + r), spaces(17) + rows[r]) << "row " << 5 + r;
  EXPECT_EQ(t.row(4), "");
  EXPECT_EQ(t.row(16), "");

  const std::string frame = colourRow('7', {{18, 64, '8'}});
  EXPECT_EQ(t.colours(5), colourRow('7', {{18, 64, '8'}, {32, 50, '9'}}));
  EXPECT_EQ(t.colours(6), frame);
  const std::string capColours = colourRow('7', {{18, 64, '8'}, {21, 21, '1'}, {23, 23, '1'}});
  for (int r : {7, 9, 11, 13}) EXPECT_EQ(t.colours(r), capColours) << "row " << r;
  EXPECT_EQ(
      t.colours(8),
      colourRow('7', {{18, 64, '8'}, {21, 21, '9'}, {22, 22, 'f'}, {23, 23, '9'}, {25, 56, 'f'}}));
  EXPECT_EQ(
      t.colours(12),
      colourRow('7', {{18, 64, '8'}, {21, 21, '9'}, {22, 22, 'f'}, {23, 23, '9'}, {25, 40, 'f'}}));
  EXPECT_EQ(t.colours(10), frame);  // the dot stays dark grey
  EXPECT_EQ(t.screen().cursor(), (Position{6, 1}));
  EXPECT_EQ(t.screen().foreground(), 9);
}

}  // namespace
}  // namespace crform
