// The title screen and the main menu box.

#include <string>

#include "app/screens.hpp"
#include "console/console.hpp"

namespace crform {
namespace {

// Code page 437 bytes used by the menu box.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';
constexpr char kTopHalfIntegral = '\xF4', kBottomHalfIntegral = '\xF5', kBulletDot = '\xF9';

void printAt(TextScreen& screen, int row, int column, int colour, const std::string& text) {
  screen.setForeground(colour);
  screen.moveCursor(row, column);
  screen.printLine(text);
}

}  // namespace

void showTitleScreen(Console& console) {
  TextScreen& screen = console.screen;
  printAt(screen, 12, 24, 15, "QUiCKSAND");
  printAt(screen, 12, 34, 9, "COURiER");
  printAt(screen, 12, 42, 1, "APPLiCATiON");
  printAt(screen, 23, 1, 8, times(30, ' ') + "Press Any Key");
  // An empty key means none has been pressed yet, so the loop polls until one comes; its body has
  // nothing to do.
  while (console.keyboard.pollKey().empty()) {
  }
}

// Draws the box in two passes: whole lines in colour 8, then the highlighted pieces printed again
// over the same cells in their own colours. In the other order the plain lines would wipe out the
// highlights.
void showMainMenu(Console& console) {
  TextScreen& screen = console.screen;
  screen.clear();
  screen.setForeground(8);

  const std::string bar = std::string(1, kVertical);
  // Starting from bar, a std::string, makes each + a concatenation; two chars added together would
  // give an int.
  const std::string capTop =
      bar + "  " + kTopHalfIntegral + " " + kTopHalfIntegral + times(40, ' ') + bar;
  const std::string capBottom =
      bar + "  " + kBottomHalfIntegral + " " + kBottomHalfIntegral + times(40, ' ') + bar;
  const std::string empty = bar + times(45, ' ') + bar;
  // Each line must come to 47 characters for the right border to line up: the first choice is 6 +
  // 33 + 7 + 1.
  const std::string lines[] = {
      kTopLeft + times(13, kHorizontal) + "QUiCKSAND MAiN MENU" + times(13, kHorizontal) +
          kTopRight,
      empty,
      capTop,
      bar + "  " + bar + "1" + bar + " FiLL OUT THE COURiER APPLiCATiON" + times(7, ' ') + bar,
      capBottom,
      bar + "   " + kBulletDot + times(41, ' ') + bar,
      capTop,
      bar + "  " + bar + "Q" + bar + " QUiT BACK TO DOS" + times(23, ' ') + bar,
      capBottom,
      empty,
      kBottomLeft + times(45, kHorizontal) + kBottomRight,
  };
  // Eleven lines from row 5 end on row 15, just above the prompt askMenuChoice puts on row 16.
  int row = 5;
  for (const std::string& line : lines) {
    screen.moveCursor(row++, 18);
    screen.printLine(line);
  }

  struct Recolour {
    int row, column, colour;
    std::string text;
  };
  const std::string top(1, kTopHalfIntegral), bottom(1, kBottomHalfIntegral);
  // These positions follow from the box's corner at row 5, column 18: the "1" is the fifth
  // character of the fourth line, hence row 8, column 22. Moving the box means changing them too.
  const Recolour steps[] = {
      {8, 22, 15, "1"},
      {12, 22, 15, "Q"},
      {7, 21, 1, top},
      {7, 23, 1, top},
      {8, 21, 9, bar},
      {8, 23, 9, bar},
      {9, 21, 1, bottom},
      {9, 23, 1, bottom},
      {11, 21, 1, top},
      {11, 23, 1, top},
      {12, 21, 9, bar},
      {12, 23, 9, bar},
      {13, 21, 1, bottom},
      {13, 23, 1, bottom},
      {8, 25, 15, "FiLL OUT THE COURiER APPLiCATiON"},
      {12, 25, 15, "QUiT BACK TO DOS"},
      {5, 32, 9, "QUiCKSAND MAiN MENU"},
  };
  for (const Recolour& step : steps) {
    screen.moveCursor(step.row, step.column);
    screen.setForeground(step.colour);
    screen.printLine(step.text);
  }
}

}  // namespace crform
