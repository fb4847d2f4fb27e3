// The cell under the line editor's cursor, as the real program draws it on
// a pseudo-terminal: in its own colours (those it was last written or
// cleared in, as on the PC, whose cursor takes the colour of its cell),
// not in the colour the next typed character takes. At the handle's
// question the answer is typed in magenta over blanks that the form's
// frame left in light cyan.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/program_run.hpp"
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

TEST(CursorCell, HasItsOwnColourNotTheNextTypedCharactersOne) {
  testing::VirtualTerminal vt;
  testing::ProgramRun run({.command = {CRFORM_BINARY}, .variables = {{"TERM", "xterm-256color"}}});
  run.onOutput = [&vt](std::string_view piece) { vt.feed(piece); };
  ASSERT_TRUE(run.started());
  const auto rowHas = [&vt](int row, std::string_view text) {
    return [&vt, row, text] { return vt.rowText(row).find(text) != std::string::npos; };
  };
  ASSERT_TRUE(run.readUntil(rowHas(23, "Press Any Key")));
  run.type("x1\r");
  ASSERT_TRUE(run.readUntil(rowHas(9, "What Is Your Handle:"))) << [&] {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += vt.rowText(r) + "\n";
    return all;
  }();
  run.type("a");
  ASSERT_TRUE(run.readUntil([&] { return vt.at(9, 28).glyph == "a" && vt.column() == 29; }));
  constexpr int kMagenta = 5, kLightCyan = 14;  // ANSI numbers: SGR 35, SGR 96
  EXPECT_EQ(vt.at(9, 28).foreground, kMagenta) << "the typed character";
  EXPECT_EQ(vt.row(), 9);
  EXPECT_EQ(vt.at(9, 29).foreground, kLightCyan) << "the blank under the cursor keeps its own";
  EXPECT_EQ(vt.at(9, 29).glyph, " ");
  run.type("b");
  ASSERT_TRUE(run.readUntil([&] { return vt.at(9, 29).glyph == "b" && vt.column() == 30; }));
  EXPECT_EQ(vt.at(9, 29).foreground, kMagenta) << "typed there: the question's colour";
  EXPECT_EQ(vt.at(9, 30).foreground, kLightCyan);
}

}  // namespace
}  // namespace crform
