// The text screen's printing rules, seen as rows of cells and the cursor.

#include <gtest/gtest.h>

#include <string>

#include "tests/console_fixture.hpp"

namespace crform {
namespace {

using testing::TestConsole;

std::string repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

struct PrintCase {
  const char* name;
  Position start;
  std::string text;
  bool withLineEnd;
  Position end;
  int firstRow;  // where the text's first character lands
  int firstColumn;
};

void PrintTo(const PrintCase& c, std::ostream* os) {
  *os << c.name;
}

class PrintRules : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintRules, LandsWhereTheRulesSay) {
  const PrintCase& c = GetParam();
  TestConsole t;
  t.screen().clear();
  t.screen().placeCursor(c.start);
  if (c.withLineEnd) {
    t.screen().printLine(c.text);
  } else {
    t.screen().print(c.text);
  }
  EXPECT_EQ(t.screen().cursor(), c.end);
  if (!c.text.empty() && c.text[0] >= 32) {
    EXPECT_EQ(t.screen().cell(c.firstRow, c.firstColumn).character,
              static_cast<std::uint8_t>(c.text[0]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintRules,
    ::testing::Values(
        PrintCase{"Exactly80WithLineEnd", {10, 1}, repeat('x', 80), true, {11, 1}, 10, 1},
        PrintCase{"DoesNotFitMovesDown", {5, 60}, repeat('a', 30), false, {6, 31}, 6, 1},
        PrintCase{"FitsExactlyLeavesPending", {5, 51}, repeat('a', 30), false, {5, 81}, 5, 51},
        PrintCase{"LongTextWraps", {3, 1}, repeat('b', 100), false, {4, 21}, 3, 1},
        PrintCase{"FromPendingColumnMovesDown", {7, 81}, "hi", false, {8, 3}, 8, 1},
        PrintCase{"EmptyTextStaysInPending", {7, 81}, "", false, {7, 81}, 7, 81},
        PrintCase{"LineEndFromPendingIsOneRow", {7, 81}, "", true, {8, 1}, 8, 1},
        PrintCase{"TabAtColumn9", {2, 9}, "\t", false, {2, 17}, 2, 9},
        PrintCase{"TabAtColumn80", {2, 80}, "\t", false, {2, 81}, 2, 80},
        PrintCase{"CarriageReturnIsALineEnd", {4, 10}, "a\rb", false, {5, 2}, 4, 10},
        PrintCase{"HomeCode11", {9, 9}, "\x0b", false, {1, 1}, 1, 1},
        PrintCase{"RightAtColumn80OnRow24Stays", {24, 80}, "\x1c", false, {24, 80}, 24, 80},
        PrintCase{"RightAtColumn80GoesDown", {3, 80}, "\x1c", false, {4, 1}, 4, 1},
        PrintCase{"LeftAtColumn1GoesUp", {3, 1}, "\x1d", false, {2, 80}, 2, 80},
        PrintCase{"LeftOnRow1Stays", {1, 1}, "\x1d", false, {1, 1}, 1, 1},
        PrintCase{"UpOnRow25Stays", {25, 4}, "\x1e", false, {25, 4}, 25, 4},
        PrintCase{"DownOnRow24Stays", {24, 4}, "\x1f", false, {24, 4}, 24, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextScreen, ScrollOnRow24KeepsRow25) {
  TestConsole t;
  TextScreen& s = t.screen();
  s.clear();
  for (int r = 1; r <= 25; ++r) s.putCell(r, 1, static_cast<std::uint8_t>('A' + r - 1));
  s.placeCursor({24, 5});
  s.lineEnd();
  EXPECT_EQ(s.cursor(), (Position{24, 1}));
  EXPECT_EQ(t.row(1), "B");
  EXPECT_EQ(t.row(23), "X");
  EXPECT_EQ(t.row(24), "");
  EXPECT_EQ(t.row(25), "Y");

  s.placeCursor({25, 3});
  s.lineEnd();
  EXPECT_EQ(s.cursor(), (Position{24, 1}));
  EXPECT_EQ(t.row(1), "C");
  EXPECT_EQ(t.row(25), "Y");
}

TEST(TextScreen, ClearUsesTheCurrentColour) {
  TestConsole t;
  TextScreen& s = t.screen();
  s.setForeground(9);
  s.print("junk");
  s.clear();
  EXPECT_EQ(s.cursor(), (Position{1, 1}));
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(t.row(r), "");
    EXPECT_EQ(t.colours(r), repeat('9', 80)) << "row " << r;
  }
  EXPECT_EQ(s.cell(13, 40).background, 0);
}

TEST(TextScreen, ControlCodesShowTheirGlyphs) {
  TestConsole t;
  t.screen().clear();
  t.screen().print(std::string("\x01\x08\x7f\x1b", 4) + std::string(1, '\0'));
  EXPECT_EQ(t.row(1), "☺◘⌂←");
  EXPECT_EQ(t.screen().cursor(), (Position{1, 6}));
}

TEST(TextScreen, BlinkingColoursAndCellColours) {
  TestConsole t;
  TextScreen& s = t.screen();
  s.clear();
  s.setForeground(31);
  s.print("A");
  s.setForeground(3);
  s.print("B");
  EXPECT_EQ(t.colours(1).substr(0, 2), "v3");
  EXPECT_TRUE(s.cell(1, 1).blink);
  EXPECT_EQ(s.cell(1, 1).foreground, 15);
}

TEST(TextScreen, KeyLabelLine) {
  TestConsole t;
  TextScreen& s = t.screen();
  s.clear();
  s.setKeyLabels(true);
  EXPECT_EQ(t.row(25),
            "1       2       3       4       5       6       7       8       9       10");
  s.setForeground(2);
  s.clear();
  EXPECT_EQ(t.row(25).substr(0, 1), "1");
  EXPECT_EQ(t.colours(25)[0], '2');
  s.setKeyLabels(false);
  EXPECT_EQ(t.row(25), "");
}

struct BadArgument {
  const char* name;
  bool labels;
  std::function<void(TextScreen&)> call;
};

TEST(TextScreen, RefusedArgumentsAreError5AndChangeNothing) {
  const BadArgument cases[] = {
      {"row 25 with labels", true, [](TextScreen& s) { s.moveCursor(25, 1); }},
      {"row 26", false, [](TextScreen& s) { s.moveCursor(26, 1); }},
      {"row 0", false, [](TextScreen& s) { s.moveCursor(0, 5); }},
      {"column 0", false, [](TextScreen& s) { s.moveCursor(5, 0); }},
      {"column 81", false, [](TextScreen& s) { s.moveCursor(5, 81); }},
      {"row -1", false, [](TextScreen& s) { s.moveCursor(-1, 1); }},
      {"column 256", false, [](TextScreen& s) { s.moveCursor(1, 256); }},
      {"colour 32", false, [](TextScreen& s) { s.setForeground(32); }},
      {"colour -1", false, [](TextScreen& s) { s.setForeground(-1); }},
  };
  for (const BadArgument& c : cases) {
    TestConsole t;
    t.streams.stdinConsole = false;  // no closing key wait
    t.build();
    int colour = -1;
    Position where{};
    const int code = t.run([&] {
      t.screen().clear();
      if (c.labels) t.screen().setKeyLabels(true);
      t.screen().moveCursor(3, 7);
      t.screen().setForeground(4);
      colour = t.screen().foreground();
      where = t.screen().cursor();
      c.call(t.screen());
    });
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_EQ(t.console->endPath.endReason().errorNumber, ErrorNumber::illegalFunctionCall)
        << c.name;
    EXPECT_EQ(t.screen().foreground(), colour) << c.name;
    EXPECT_NE(t.row(4).find("Illegal function call"), std::string::npos) << c.name;
    (void)where;
  }
}

TEST(TextScreen, AcceptedLimits) {
  TestConsole t;
  t.screen().moveCursor(25, 1);
  t.screen().moveCursor(1, 80);
  t.screen().setForeground(31);
  t.screen().setForeground(0);
  EXPECT_EQ(t.screen().cursor(), (Position{1, 80}));
}

TEST(TextScreen, RedirectedOutputGetsPrintedBytes) {
  TestConsole t;
  t.streams.stdoutConsole = false;
  t.build();
  t.screen().clear();
  t.screen().setForeground(11);
  t.screen().moveCursor(5, 5);
  t.screen().printLine(std::string("ab\0c", 4));
  t.screen().print("d");
  EXPECT_EQ(t.streams.out, "abc\r\nd");
  EXPECT_EQ(t.row(5), "");
  EXPECT_EQ(t.screen().cursor(), (Position{5, 5}));
}

}  // namespace
}  // namespace crform
