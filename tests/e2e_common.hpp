#pragma once
// Pieces shared by the end-to-end tests that run the program in tmux.

#include <gtest/gtest.h>

#include <string>

#include "tests/test_applicant.hpp"
#include "tests/tmux_harness.hpp"

namespace crform::e2e {

#define SKIP_WITHOUT_TMUX()                                                            \
  do {                                                                                 \
    if (auto reason = ::crform::e2e::TmuxPane::unavailable()) GTEST_SKIP() << *reason; \
  } while (0)

inline const std::string kBinary = CRFORM_BINARY;

inline std::string program() {
  return shellQuote(kBinary);
}

// The pane runs the program between two snapshots of the terminal settings,
// records its exit status and then prints a marker where the cursor is; the
// shell then waits for the pane to go, with the signals that before may
// have set to be ignored back at their defaults, so a hang-up ends it.
inline std::string wrapped(const std::string& run, const std::string& before = "") {
  return before + "stty -g > before.txt; ulimit -c 0; " + run +
         "; echo $? > status.txt; stty -g > after.txt; printf '[done]'; trap - HUP INT; "
         "exec sleep 3600";
}

inline bool showsTitle(const PaneScreen& s) {
  return s.text(23).find("Press Any Key") != std::string::npos;
}
inline bool showsMenuPrompt(const PaneScreen& s) {
  return s.text(16).find("Where To:") != std::string::npos;
}

inline bool rowHas(const PaneScreen& s, int row, const std::string& text) {
  return s.text(row).find(text) != std::string::npos;
}

inline bool showsFarewell(const PaneScreen& s) {
  return rowHas(s, 23, "-Coded by: ");
}

// Types a line and presses Enter.
inline void answer(TmuxPane& pane, const std::string& text) {
  if (!text.empty()) pane.sendKeys({"-l", text});
  pane.sendKeys({"Enter"});
}

// Leaves the title screen and waits for the menu prompt.
inline void toMenuPrompt(TmuxPane& pane) {
  ASSERT_TRUE(pane.waitFor(showsTitle)) << pane.capture().text(23);
  pane.sendKeys({"x"});
  ASSERT_TRUE(pane.waitFor(showsMenuPrompt)) << pane.capture().text(16);
}

// The closing key wait pauses, then drops what was typed during the pause:
// press a key until the program has ended.
inline void pressKeyToEnd(TmuxPane& pane) {
  pollUntil(
      [&] {
        pane.sendKeys({"z"});
        return !pane.readFile("status.txt").empty();
      },
      std::chrono::seconds(10));
}

// From the review to the courier questions: the answers confirmed with Y,
// the courier's question answered y, and its first question shown. Call it
// under ASSERT_NO_FATAL_FAILURE.
inline void confirmAndReachTheCourierQuestions(TmuxPane& pane) {
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 14, "Correct [Y/n] :"); }));
  answer(pane, "Y");
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 10, "[Y/N]"); }));
  answer(pane, "y");
  ASSERT_TRUE(
      pane.waitFor([](const PaneScreen& s) { return rowHas(s, 2, "You Must Be Lame :)"); }));
}

// The terminal as the program found it: the same settings, the cursor shown,
// the normal screen, and plain attributes for what comes after.
inline void expectTerminalGivenBack(TmuxPane& pane, const std::string& status) {
  ASSERT_TRUE(pane.waitForFile("status.txt")) << "the program did not end";
  ASSERT_TRUE(pane.waitForFile("after.txt"));
  EXPECT_EQ(pane.readFile("status.txt"), status + "\n");
  EXPECT_EQ(pane.readFile("after.txt"), pane.readFile("before.txt")) << "stty settings differ";
  const PaneCursor cursor = pane.cursor();
  EXPECT_TRUE(cursor.visible) << "cursor left hidden";
  EXPECT_FALSE(cursor.alternateScreen);
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return s.contains("[done]"); }));
}

}  // namespace crform::e2e
