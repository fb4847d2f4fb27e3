// Prompted input on the screen: the prompt, the answer, the line end from the
// row where Enter was pressed, and the rows a refused line leaves.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/console_fixture.hpp"

namespace crform {
namespace {

using testing::TestConsole;

struct Asking : TestConsole {
  Asking() { screen().clear(); }
  Text readText(std::string_view prompt) { return console->input.readText(prompt); }
  float readNumber(std::string_view prompt) { return console->input.readNumber(prompt); }
};

std::string spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

TEST(LineInput, RefusedTextLeavesARowThenRedoFromStart) {
  Asking t;
  t.screen().setForeground(11);
  t.screen().moveCursor(5, 1);
  t.screen().print("----");  // the row below the answer is left as it is
  t.screen().moveCursor(4, 1);
  t.keys.type("Smith, John\r\"Smith, John\"\r");
  EXPECT_EQ(t.readText("Name: "), "Smith, John");
  EXPECT_EQ(t.row(4), "Name: Smith, John");
  EXPECT_EQ(t.row(5), "----");
  EXPECT_EQ(t.row(6), "Redo from start");
  EXPECT_EQ(t.row(7), "Name: \"Smith, John\"");
  EXPECT_EQ(t.row(8), "");
  EXPECT_EQ(t.colours(6).substr(0, 15), std::string(15, 'b'));
  EXPECT_EQ(t.screen().cursor(), (Position{8, 1}));
  EXPECT_EQ(t.screen().cursorShape(), CursorShape::hidden);
  EXPECT_EQ(t.screen().foreground(), 11);
}

TEST(LineInput, NumberErrorsShowTheirMessageBeforeRedo) {
  Asking t;
  t.screen().setForeground(9);
  for (int r : {4, 8, 12}) {
    t.screen().moveCursor(r, 1);
    t.screen().print("----");
  }
  t.screen().moveCursor(3, 1);
  t.keys.type("1E39\r1.5%\r12abc\r  &HFFFF \r");
  EXPECT_EQ(t.readNumber("Wrong: "), -1.0f);
  const char* rows[] = {
      "Wrong: 1E39",
      "----",
      "Overflow",
      "Redo from start",
      "Wrong: 1.5%",
      "----",
      "Type mismatch",
      "Redo from start",
      "Wrong: 12abc",
      "----",
      "Redo from start",
      "Wrong:   &HFFFF",
      "",
  };
  for (int i = 0; i < 13; ++i) EXPECT_EQ(t.row(3 + i), rows[i]) << "row " << 3 + i;
  EXPECT_EQ(t.colours(5).substr(0, 8), std::string(8, '9'));
  EXPECT_EQ(t.screen().cursor(), (Position{15, 1}));
}

TEST(LineInput, NumberAnswers) {
  struct Case {
    const char* typed;
    float value;
  };
  const Case cases[] = {{"3", 3},    {"+3.0", 3}, {"3%", 3},         {"&H3", 3},
                        {"", 0},     {"   ", 0},  {"-0", 0},         {"E5", 0},
                        {"1 2", 12}, {"- 5", -5}, {"&H8000", -32768}};
  for (const Case& c : cases) {
    Asking t;
    t.keys.type(std::string(c.typed) + "\r");
    const float got = t.readNumber("#? ");
    EXPECT_EQ(got, c.value) << c.typed;
    if (got == 0.0f) {
      EXPECT_FALSE(std::signbit(got)) << c.typed << " gave a negative zero";
    }
    EXPECT_EQ(t.row(3), "") << c.typed << ": nothing refused";
  }
}

TEST(LineInput, TextAnswers) {
  struct Case {
    const char* typed;
    const char* value;
  };
  const Case cases[] = {{"", ""},
                        {"    ", ""},
                        {"  John  Smith  ", "John  Smith"},
                        {"\"  quoted, kept  \"", "  quoted, kept  "},
                        {"\"no end quote", "no end quote"},
                        {"say \"hi\"", "say \"hi\""},
                        {"MiXeD", "MiXeD"}};
  for (const Case& c : cases) {
    Asking t;
    t.keys.type(std::string(c.typed) + "\r");
    EXPECT_EQ(t.readText("? "), c.value) << c.typed;
    EXPECT_EQ(t.row(3), "") << c.typed << ": nothing refused";
  }
  for (const char* refused : {"a,b", "one, two, three", "\"closed\" more"}) {
    Asking t;
    t.keys.type(std::string(refused) + "\rok\r");
    EXPECT_EQ(t.readText("? "), "ok") << refused;
    EXPECT_EQ(t.row(3), "Redo from start") << refused;
  }
}

// The prompt goes out byte by byte: a prompt that does not fit into the rest
// of the row is not moved down but runs on at column 1.
TEST(LineInput, PromptHasNoLineFitRule) {
  Asking t;
  t.screen().moveCursor(5, 75);
  t.keys.type("Bob\r");
  EXPECT_EQ(t.readText("Your handle: "), "Bob");
  EXPECT_EQ(t.row(5), spaces(74) + "Your h");
  EXPECT_EQ(t.row(6), "andle: Bob");
  EXPECT_EQ(t.screen().cursor(), (Position{7, 1}));
}

// A prompt ending in column 80 leaves the cursor pending; typing starts at
// column 1 of the next row, which is blanked there first.
TEST(LineInput, PromptEndingInColumn80) {
  Asking t;
  t.screen().moveCursor(6, 1);
  t.screen().print("0123456789");
  t.screen().moveCursor(5, 71);
  t.keys.type("a\r");
  EXPECT_EQ(t.readText("1234567890"), "a");
  EXPECT_EQ(t.row(5), spaces(70) + "1234567890");
  EXPECT_EQ(t.row(6), "a123456789");
  EXPECT_EQ(t.screen().cursor(), (Position{7, 1}));
}

// With an empty prompt the answer starts where the caller left the cursor,
// inside a mask; after a refusal the new input starts at column 1.
TEST(LineInput, EmptyPromptInsideAMask) {
  Asking t;
  t.screen().moveCursor(8, 30);
  t.screen().print("(   )   -    ");
  t.screen().moveCursor(8, 31);
  t.keys.type("555\r");
  EXPECT_EQ(t.readText(""), "555");
  EXPECT_EQ(t.row(8), spaces(29) + "(555)   -");
  EXPECT_EQ(t.screen().cursor(), (Position{9, 1}));

  t.screen().moveCursor(12, 30);
  t.screen().print("(   )   -    ");
  t.screen().moveCursor(12, 31);
  t.keys.type("5,5\r123\r");
  EXPECT_EQ(t.readText(""), "123");
  EXPECT_EQ(t.row(12), spaces(29) + "(5,5)   -");
  EXPECT_EQ(t.row(13), "");
  EXPECT_EQ(t.row(14), "Redo from start");
  EXPECT_EQ(t.row(15), "123");
}

// Enter on the first row of an answer that goes on to the next: the whole
// answer is returned, and the line end leaves the cursor on that next row,
// where the following output overwrites the end of the answer.
TEST(LineInput, EnterOnTheFirstRowOfAWrappedAnswer) {
  Asking t;
  t.screen().moveCursor(5, 1);
  t.keys.type(std::string(90, 'a'));
  t.keys.press(Key::extended(scan::home));
  t.keys.type("\r");
  EXPECT_EQ(t.readText("P: "), std::string(90, 'a'));
  EXPECT_EQ(t.screen().cursor(), (Position{6, 1}));
  t.screen().print("Next");
  EXPECT_EQ(t.row(6), "Next" + std::string(9, 'a'));
}

TEST(LineInput, RowsScrollOnRow24) {
  Asking t;
  t.screen().moveCursor(24, 1);
  t.keys.type("a,b\rok\r");
  EXPECT_EQ(t.readText("Q: "), "ok");
  EXPECT_EQ(t.row(20), "Q: a,b");
  EXPECT_EQ(t.row(21), "");
  EXPECT_EQ(t.row(22), "Redo from start");
  EXPECT_EQ(t.row(23), "Q: ok");
  EXPECT_EQ(t.row(24), "");
  EXPECT_EQ(t.screen().cursor(), (Position{24, 1}));
}

// A break inside a question ends the program; nothing is returned or stored.
TEST(LineInput, BreakLeavesTheAnswerUnstored) {
  Asking t;
  Text answer = "old";
  t.keys.type("Joh\x03");
  t.run([&] {
    t.screen().moveCursor(2, 1);
    answer = t.readText("Handle: ");
  });
  EXPECT_EQ(answer, "old");
  EXPECT_EQ(t.row(2), "Handle: Joh*Break*");
  EXPECT_EQ(t.row(3), "Hit any key to return to system");
}

// With standard output redirected, the prompt, the line ends and the
// messages go there as bytes; the typed answer is echoed on the screen.
TEST(LineInput, RedirectedOutputGetsThePromptAndLineEnds) {
  Asking t;
  t.streams.stdoutConsole = false;
  t.build();
  t.screen().clear();
  t.screen().moveCursor(3, 1);
  t.keys.type("1E39\r7\r");
  EXPECT_EQ(t.readNumber("N: "), 7.0f);
  EXPECT_EQ(t.streams.out, "N: \r\n\r\nOverflow\r\nRedo from start\r\nN: \r\n");
  EXPECT_EQ(t.row(3).substr(0, 4), "1E39");
}

}  // namespace
}  // namespace crform
