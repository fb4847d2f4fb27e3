// What the shell finds after each way out of the program, in tmux: its next
// output starts at column 1 of a row of its own, in the terminal's own
// colours (on a light terminal the form's black cells would hide its
// cursor), and the program's last screen stays as it was above it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/e2e_common.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using namespace e2e;

enum class Way { farewell, userBreak, errorReport, stopAtQuestion, crashAtQuestion };

struct WayOutCase {
  const char* name;
  Way way;
  int status;            // the exit status the shell sees
  const char* terminal;  // tmux's default-terminal; "" for its own default
};

void PrintTo(const WayOutCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kHandleRow = "∙─═][ What Is Your Handle: abcde";

// The row that holds the marker, 0 when none does.
int markerRow(const PaneScreen& s) {
  for (int r = 1; r <= static_cast<int>(s.rows.size()); ++r) {
    if (rowHas(s, r, "[done]")) return r;
  }
  return 0;
}

void signalAtTheHandle(TmuxPane& pane, int signal) {
  answer(pane, "1");
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 9, "Handle:"); }));
  pane.sendKeys({"-l", "abcde"});
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return s.text(9) == kHandleRow; }))
      << pane.capture().text(9);
  const std::optional<int> pid = pane.findProcess("crform");
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(::kill(*pid, signal), 0);
}

class WayOut : public ::testing::TestWithParam<WayOutCase> {};

TEST_P(WayOut, TheShellGoesOnAtTheStartOfALineOfItsOwnInItsOwnColours) {
  SKIP_WITHOUT_TMUX();
  const WayOutCase& c = GetParam();
  PaneOptions options;
  options.terminal = c.terminal;
  TmuxPane pane(wrapped(program()), options);
  ASSERT_NO_FATAL_FAILURE(toMenuPrompt(pane));
  switch (c.way) {
    case Way::farewell: answer(pane, "q"); break;
    case Way::userBreak:
      pane.sendKeys({"J", "o", "h", "C-c"});
      ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 17, "Hit any key"); }));
      pressKeyToEnd(pane);
      break;
    case Way::errorReport: {
      // The record file's name is taken by a directory: the review's answer
      // fails to open it.
      const testing::TestApplicant applicant;
      std::filesystem::create_directory(pane.dir() / "JOHNNY");
      answer(pane, "1");
      ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 9, "Handle:"); }));
      for (const std::string& a : applicant.personalAnswers()) answer(pane, a);
      ASSERT_TRUE(
          pane.waitFor([](const PaneScreen& s) { return rowHas(s, 14, "Correct [Y/n] :"); }));
      answer(pane, "Y");
      ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return s.contains("Hit any key"); }))
          << pane.capture().text(16);
      pressKeyToEnd(pane);
      break;
    }
    case Way::stopAtQuestion: ASSERT_NO_FATAL_FAILURE(signalAtTheHandle(pane, SIGTERM)); break;
    case Way::crashAtQuestion: ASSERT_NO_FATAL_FAILURE(signalAtTheHandle(pane, SIGQUIT)); break;
  }
  expectTerminalGivenBack(pane, std::to_string(c.status));
  const PaneScreen end = pane.capture();
  const int row = markerRow(end);
  ASSERT_GT(row, 0);
  // Nothing else on its row but the keys typed to end the key wait, which
  // the shell echoes after it.
  const std::string text = end.text(row);
  EXPECT_TRUE(text.starts_with("[done]") && text.find_first_not_of('z', 6) == std::string::npos)
      << "the marker shares its row: " << text;
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(end.at(row, column).background, -1) << "row " << row << " column " << column;
    if (column <= 6) {
      EXPECT_EQ(end.at(row, column).foreground, -1) << "row " << row << " column " << column;
    }
  }
  // The last screen stays above it.
  switch (c.way) {
    case Way::farewell:
      EXPECT_TRUE(rowHas(end, 10, "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!"));
      EXPECT_EQ(row, 24);
      break;
    case Way::userBreak:
      EXPECT_EQ(end.text(16), std::string(33, ' ') + "Where To: Joh*Break*");
      EXPECT_EQ(end.text(17), "Hit any key to return to system");
      EXPECT_EQ(row, 18);
      break;
    case Way::errorReport:
      EXPECT_TRUE(end.contains("in module CRFORM   at address"));
      EXPECT_EQ(end.text(row - 1), "Hit any key to return to system");
      break;
    case Way::stopAtQuestion:
      EXPECT_EQ(end.text(9), kHandleRow);
      EXPECT_EQ(row, 10);
      break;
    case Way::crashAtQuestion:
      // The shell may report the crash on a row of its own first.
      EXPECT_EQ(end.text(9), kHandleRow);
      EXPECT_GE(row, 10);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WayOut,
    ::testing::Values(WayOutCase{"farewell", Way::farewell, 0, ""},
                      WayOutCase{"userBreak", Way::userBreak, 0, ""},
                      WayOutCase{"errorReport", Way::errorReport, 0, ""},
                      WayOutCase{"stopAtQuestion", Way::stopAtQuestion, 0, ""},
                      WayOutCase{"crashAtQuestion", Way::crashAtQuestion, 128 + SIGQUIT, ""},
                      // An entry without ech.
                      WayOutCase{"stopAtQuestionOnScreen", Way::stopAtQuestion, 0, "screen"},
                      WayOutCase{"userBreakOnScreen", Way::userBreak, 0, "screen"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crform
