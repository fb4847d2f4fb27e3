// The whole application in a real terminal (tmux, 80x25): the menu prompt's
// editing keys, the user break, a complete application with a correction and
// its record file, a run with both standard streams redirected, and a handle
// that is no plain file name.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e_common.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using namespace e2e;
using testing::TestApplicant;

TEST(MenuPromptInATerminal, EditingKeysThenOneLeadsToTheForm) {
  SKIP_WITHOUT_TMUX();
  TmuxPane pane(wrapped(program()));
  toMenuPrompt(pane);
  const PaneCursor atPrompt = pane.cursor();
  EXPECT_TRUE(atPrompt.visible) << "the editor shows its cursor";
  EXPECT_EQ(atPrompt.row, 16);
  EXPECT_EQ(atPrompt.column, 44);

  // "21", Home, Del leaves "1"; Ins then Backspace at the end changes nothing
  // more than the typed "x" it removes.
  pane.sendKeys({"2", "1", "Home", "DC", "End", "IC", "x", "BSpace"});
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) {
    return s.text(16) == std::string(33, ' ') + "Where To: 1";
  })) << pane.capture().text(16);
  pane.sendKeys({"Enter"});
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) {
    return rowHas(s, 6, "PERSONAL iNFORMATiON");
  })) << pane.capture().text(6);
  ASSERT_TRUE(
      pane.waitFor([](const PaneScreen& s) { return rowHas(s, 9, "What Is Your Handle:"); }));
}

TEST(FarewellInATerminal, TheScreenIsBlankWhileTheTuneSoundsThenTheTextsAppear) {
  SKIP_WITHOUT_TMUX();
  TmuxPane pane(wrapped(program()));
  toMenuPrompt(pane);
  answer(pane, "q");
  // The tune takes about 1.7 s, with nothing printed yet.
  EXPECT_TRUE(pane.waitFor([](const PaneScreen& s) {
    for (int r = 1; r <= 25; ++r) {
      if (!s.text(r).empty()) return false;
    }
    return true;
  })) << pane.capture().text(8);
  expectTerminalGivenBack(pane, "0");
  EXPECT_TRUE(rowHas(pane.capture(), 10, "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!"));
}

TEST(MenuPromptInATerminal, CtrlCAfterJohIsABreak) {
  SKIP_WITHOUT_TMUX();
  TmuxPane pane(wrapped(program()));
  toMenuPrompt(pane);
  pane.sendKeys({"J", "o", "h", "C-c"});
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 17, "Hit any key"); }))
      << pane.capture().text(16);
  const PaneScreen s = pane.capture();
  EXPECT_EQ(s.text(16), std::string(33, ' ') + "Where To: Joh*Break*");
  EXPECT_EQ(s.text(17), "Hit any key to return to system");
  pressKeyToEnd(pane);
  expectTerminalGivenBack(pane, "0");
}

TEST(ApplicationInATerminal, ACompleteApplicationWithACorrection) {
  SKIP_WITHOUT_TMUX();
  // The applicant's voice phone number "555", put right in the review.
  const TestApplicant typed;
  const TestApplicant corrected{.voicePhone = "5551234567"};
  TmuxPane pane(wrapped(program()));
  toMenuPrompt(pane);
  answer(pane, "1");
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 9, "Handle:"); }));
  const std::vector<std::string> personal = typed.personalAnswers();
  for (std::size_t i = 0; i + 1 < personal.size(); ++i) answer(pane, personal[i]);
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 17, "Your Age :"); }));
  PaneScreen form = pane.capture();
  EXPECT_EQ(form.text(11), "∙─═][ What is Your Voice Phone # : (555)   -");
  EXPECT_EQ(form.text(12), "∙─═][ What is Your Data Phone # : (5559876543");
  EXPECT_EQ(form.at(11, 37).foreground, 5);
  answer(pane, typed.age);

  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 14, "Correct [Y/n] :"); }));
  PaneScreen review = pane.capture();
  EXPECT_EQ(review.text(4), "      1        Handle : Johnny");
  EXPECT_EQ(review.text(6), "      3        Voice Phone # : 555");
  EXPECT_EQ(review.at(4, 7).foreground, 11);
  EXPECT_EQ(review.at(14, 1).foreground, 3);
  // The record file exists from the moment the question is answered.
  answer(pane, "n");
  ASSERT_TRUE(pollUntil([&] { return std::filesystem::exists(pane.dir() / "JOHNNY"); },
                        std::chrono::seconds(15)));
  ASSERT_TRUE(
      pane.waitFor([](const PaneScreen& s) { return rowHas(s, 15, "Which Number is Wrong :"); }));
  answer(pane, "0");
  ASSERT_TRUE(
      pane.waitFor([](const PaneScreen& s) { return rowHas(s, 16, "Which Number is Wrong :"); }));
  answer(pane, "3");
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 17, "Voice Phone # :"); }));
  EXPECT_EQ(pane.capture().at(17, 1).foreground, 1);
  answer(pane, corrected.voicePhone);

  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 10, "[Y/N]"); }));
  answer(pane, "y");
  ASSERT_TRUE(
      pane.waitFor([](const PaneScreen& s) { return rowHas(s, 2, "You Must Be Lame :)"); }));
  EXPECT_EQ(pane.capture().at(2, 28).foreground, 2);
  const std::vector<std::string> courier = typed.courierAnswers();  // to the board number
  for (std::size_t i = 0; i + 2 < courier.size(); ++i) answer(pane, courier[i]);
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 20, "Board Number? ("); }));
  EXPECT_EQ(pane.capture().text(20), std::string(19, ' ') + "What Is Your Board Number? (   )   -");
  answer(pane, typed.boardNumber);
  answer(pane, typed.nodes);

  expectTerminalGivenBack(pane, "0");
  const PaneScreen end = pane.capture();
  EXPECT_TRUE(rowHas(end, 10, "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!"));
  EXPECT_EQ(end.at(10, 20).foreground, 3);
  EXPECT_TRUE(rowHas(end, 22, " !QUiCKSAND APPLiCATiON GENERATiON!"));
  EXPECT_EQ(pane.readFile("JOHNNY"), corrected.record());
}

TEST(ApplicationRedirected, AWholeRunFromAFileIntoAFile) {
  SKIP_WITHOUT_TMUX();
  const TestApplicant applicant;
  TmuxPane pane(wrapped("printf '%s' " + shellQuote(applicant.keys()) + " > keys.txt; " +
                        program() + " < keys.txt > out.txt"));
  expectTerminalGivenBack(pane, "0");
  EXPECT_EQ(pane.readFile("JOHNNY"), applicant.record());
  const std::string out = pane.readFile("out.txt");
  EXPECT_NE(out.find("Where To: "), std::string::npos);
  EXPECT_NE(out.find("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!\r\n"), std::string::npos);
  EXPECT_EQ(out.find("Hit any key"), std::string::npos);
}

// Types a line in which each byte 26 is a Ctrl-Z, and presses Enter.
void answerWithCtrlZ(TmuxPane& pane, const std::string& text) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t mark = text.find('\x1a', at);
    const std::string piece = text.substr(at, mark - at);
    if (!piece.empty()) pane.sendKeys({"-l", piece});
    if (mark == std::string::npos) break;
    pane.sendKeys({"C-z"});
    at = mark + 1;
  }
  pane.sendKeys({"Enter"});
}

// Ctrl-Z in the last answers of a run in the terminal, then a byte 26 in
// those of a second run from a file, under the same handle: each rings the
// bell and enters nothing, so no end-of-file mark lands in the first record
// for the second run to write over.
TEST(ApplicationInATerminal, CtrlZInTheLastAnswersThenASecondRunLeavesBothRecordsWhole) {
  SKIP_WITHOUT_TMUX();
  const TestApplicant applicant{.voicePhone = "5551234567"};
  const std::vector<std::string> personal = applicant.personalAnswers();
  // The applicant's answers from the references on, with Ctrl-Z typed in them.
  const std::vector<std::string> lastAnswers = {"Bob Carl\x1a Dave", "y", "The Pit\x1a",
                                                "\x1a"
                                                "555\x1a"
                                                "1212\x1a",
                                                "\x1a"
                                                "2"};
  TmuxPane pane(wrapped(program() + "; " + program() + " < keys.txt > out.txt"));
  std::string keys = "x1\r";
  for (const std::string& a : personal) keys += a + "\r";
  keys += "Y\ry\r" + applicant.yearsOnBoards + "\r";
  for (const std::string& a : lastAnswers) keys += a + "\r";
  {
    std::ofstream out(pane.dir() / "keys.txt", std::ios::binary);
    out << keys;
  }

  toMenuPrompt(pane);
  answer(pane, "1");
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 9, "Handle:"); }));
  for (const std::string& a : personal) answer(pane, a);
  ASSERT_NO_FATAL_FAILURE(confirmAndReachTheCourierQuestions(pane));
  answer(pane, applicant.yearsOnBoards);
  for (const std::string& a : lastAnswers) answerWithCtrlZ(pane, a);

  expectTerminalGivenBack(pane, "0");
  EXPECT_NE(pane.readFile("out.txt").find("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!\r\n"),
            std::string::npos);
  EXPECT_EQ(pane.readFile("JOHNNY"), applicant.record() + applicant.record());
}

TEST(ApplicationInATerminal, AHandleWithDotsEndsWithBadFileNameAndNoFile) {
  SKIP_WITHOUT_TMUX();
  TmuxPane pane(wrapped(program()));
  toMenuPrompt(pane);
  answer(pane, "1");
  for (const char* a : {"..", "x", "", "", "", "", "", "", "", "y"}) answer(pane, a);
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return s.contains("Hit any key"); }))
      << pane.capture().text(16);
  const PaneScreen s = pane.capture();
  EXPECT_EQ(s.text(15), "");
  EXPECT_EQ(s.text(16).rfind("Bad file name in module CRFORM   at address ", 0), 0u) << s.text(16);
  EXPECT_EQ(s.text(18), "Hit any key to return to system");
  pressKeyToEnd(pane);
  expectTerminalGivenBack(pane, "0");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(pane.dir())) {
    files.push_back(e.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"after.txt", "before.txt", "status.txt", "tmux.conf"}));
}

}  // namespace
}  // namespace crform
