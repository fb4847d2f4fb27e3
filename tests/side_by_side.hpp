#pragma once
// A door's caller beside the local mode, as the tests of the door through
// real clients run them: two 80x25 tmux panes typed the same keys, each
// stage waited for on both, and the two screens compared cell by cell,
// colours included. The whole application runs through the stages a caller
// meets (title, menu, form, review with a correction, courier questions,
// farewell).

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_common.hpp"
#include "tests/test_applicant.hpp"
#include "tests/tmux_harness.hpp"

namespace crform::e2e {

inline std::string describe(const PaneCell& c) {
  std::ostringstream out;
  out << "'" << c.glyph << "' fg " << c.foreground << " bg " << c.background
      << (c.blink ? " blink" : "");
  return out.str();
}

// Every cell of rows first to last where the two screens differ.
inline std::vector<std::string> differences(const PaneScreen& local, const PaneScreen& door,
                                            int first = 1, int last = 25) {
  std::vector<std::string> found;
  for (int r = first; r <= last; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const PaneCell& a = local.at(r, c);
      const PaneCell& b = door.at(r, c);
      // A blank shows its background only.
      const bool blanks = a.glyph == " " && b.glyph == " " && a.background == b.background;
      if (blanks || (a.glyph == b.glyph && a.foreground == b.foreground &&
                     a.background == b.background && a.blink == b.blink)) {
        continue;
      }
      found.push_back("row " + std::to_string(r) + " column " + std::to_string(c) + ": local " +
                      describe(a) + ", door " + describe(b));
    }
  }
  return found;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

inline std::string screenText(const PaneScreen& s) {
  std::string out;
  for (int r = 1; r <= 25; ++r) out += s.text(r) + "\n";
  return out;
}

class SideBySide {
 public:
  SideBySide(TmuxPane& local, TmuxPane& caller) : local_(local), caller_(caller) {}

  // Called after each stage's comparison with the stage's name.
  std::function<void(const std::string& stage)> afterStage;

  // Both panes are typed the same keys; each stage waits for both.
  void both(const std::function<void(TmuxPane&)>& step) {
    step(local_);
    step(caller_);
  }
  bool bothShow(const std::function<bool(const PaneScreen&)>& done) {
    const bool a = local_.waitFor(done);
    const bool b = caller_.waitFor(done);
    if (!a) ADD_FAILURE() << "local mode:\n" << screenText(local_.capture());
    if (!b) ADD_FAILURE() << "door:\n" << screenText(caller_.capture());
    return a && b;
  }

  // The two screens at a stage, compared on rows first to last.
  void compare(const std::string& stage, int first = 1, int last = 25) {
    const PaneScreen local = local_.capture();
    const PaneScreen door = caller_.capture();
    const std::vector<std::string> diff = differences(local, door, first, last);
    EXPECT_TRUE(diff.empty()) << stage << ": " << diff.size() << " cells differ\n"
                              << joined(diff) << "local:\n"
                              << screenText(local) << "door:\n"
                              << screenText(door);
    std::cout << stage << ": " << diff.size() << " cells differ\n";
    if (afterStage) afterStage(stage);
  }

  // The whole application typed into both panes from the title to the
  // farewell, each stage compared: the answers typed, the voice phone
  // number corrected at the review to corrected's. The farewell is
  // compared on rows 1-23: below it each side shows what follows the
  // program (the local shell's marker, the client's own lines). Call it
  // under ASSERT_NO_FATAL_FAILURE.
  void wholeApplication(const testing::TestApplicant& typed,
                        const testing::TestApplicant& corrected) {
    ASSERT_TRUE(bothShow(showsTitle));
    compare("title");
    both([](TmuxPane& p) { p.sendKeys({"x"}); });
    ASSERT_TRUE(bothShow(showsMenuPrompt));
    compare("menu");

    both([](TmuxPane& p) { answer(p, "1"); });
    ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 9, "Handle:"); }));
    const std::vector<std::string> personal = typed.personalAnswers();
    both([&](TmuxPane& p) {
      for (std::size_t i = 0; i + 1 < personal.size(); ++i) answer(p, personal[i]);
    });
    ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 17, "Your Age :"); }));
    compare("form");
    both([&](TmuxPane& p) { answer(p, typed.age); });

    ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 14, "Correct [Y/n] :"); }));
    compare("review");
    both([](TmuxPane& p) { answer(p, "n"); });
    ASSERT_TRUE(
        bothShow([](const PaneScreen& s) { return rowHas(s, 15, "Which Number is Wrong :"); }));
    both([](TmuxPane& p) { answer(p, "0"); });
    ASSERT_TRUE(
        bothShow([](const PaneScreen& s) { return rowHas(s, 16, "Which Number is Wrong :"); }));
    both([](TmuxPane& p) { answer(p, "3"); });
    ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 17, "Voice Phone # :"); }));
    both([&](TmuxPane& p) { p.sendKeys({"-l", corrected.voicePhone}); });
    ASSERT_TRUE(bothShow([&](const PaneScreen& s) { return rowHas(s, 17, corrected.voicePhone); }));
    compare("correction");
    both([](TmuxPane& p) { p.sendKeys({"Enter"}); });

    ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 10, "[Y/N]"); }));
    both([](TmuxPane& p) { answer(p, "y"); });
    ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 2, "You Must Be Lame :)"); }));
    const std::vector<std::string> courier = typed.courierAnswers();
    both([&](TmuxPane& p) {
      for (std::size_t i = 0; i + 2 < courier.size(); ++i) answer(p, courier[i]);
    });
    ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 20, "Board Number? ("); }));
    compare("courier questions");
    both([&](TmuxPane& p) {
      answer(p, typed.boardNumber);
      answer(p, typed.nodes);
    });

    ASSERT_TRUE(bothShow(showsFarewell));
    compare("farewell", 1, 23);
  }

 private:
  TmuxPane& local_;
  TmuxPane& caller_;
};

}  // namespace crform::e2e
