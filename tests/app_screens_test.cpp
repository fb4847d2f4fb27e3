// The form, review, courier and farewell screens, row by row, with the
// answers typed on a scripted keyboard.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screens.hpp"
#include "tests/console_fixture.hpp"
#include "tests/screen_text.hpp"

namespace crform {
namespace {

using testing::rep;
using testing::rowText;
using testing::spaces;
using testing::TestConsole;

// `n` cells of colour `c` after `skip` cells of colour `base`, the rest `base`.
std::string colours(char base, int skip, int n, char c) {
  // Every row compared is 80 cells wide, and skip + n must not exceed that, since the index is not
  // checked. With skip 24 and n 25, indexes 24 to 48 change, which are columns 25 to 49.
  std::string row(80, base);
  for (int i = skip; i < skip + n; ++i) row[static_cast<std::size_t>(i)] = c;
  return row;
}

// Six cells on the screen but more bytes in UTF-8, so the colour runs below count it as 6, not as
// kQ.size().
const std::string kQ = "∙─═][ ";

// GoogleTest builds a new fixture for each test, so no answers, keys or screen rows carry over; a
// test of a later screen fills in the parts of app it needs.
class Screens : public ::testing::Test {
 protected:
  TestConsole t;
  Application app;
};

TEST_F(Screens, PersonalFormWithShortAnswers) {
  t.keys.type("Johnny\rJohn Doe\r555\r5551234567\r1 Main St\rSpringfield\rIL\r62701\r33\r");
  fillPersonalForm(app, *t.console);

  const std::string rule = "──" + rep("═", 21) + "──";
  EXPECT_EQ(t.row(1), spaces(24) + rule);
  EXPECT_EQ(t.colours(1), colours('7', 24, 25, '9'));
  EXPECT_EQ(t.row(2), spaces(24) + "   COURiER APPLiCATiON");
  EXPECT_EQ(t.colours(2), colours('7', 24, 22, '1'));
  EXPECT_EQ(t.row(3), spaces(24) + rule);
  EXPECT_EQ(t.row(6), "PERSONAL iNFORMATiON");
  EXPECT_EQ(t.colours(6), colours('7', 0, 20, '3'));
  EXPECT_EQ(t.row(7), ".∙∙──────∙∙──────∙∙.");
  EXPECT_EQ(t.colours(7), colours('7', 0, 20, 'b'));
  EXPECT_EQ(t.row(8), "");

  // Digits go over the mask from the cell after its opening bracket. Three fit before the closing
  // bracket; ten overwrite that bracket and the dash and leave the last two cells blank.
  const std::string expected[] = {
      kQ + "What Is Your Handle: Johnny",
      kQ + "What is Your Real Name : John Doe",
      kQ + "What is Your Voice Phone # : (555)   -",
      kQ + "What is Your Data Phone # : (5551234567",
      kQ + "What is your Street address : 1 Main St",
      kQ + "What City do you live in : Springfield",
      kQ + "What Is Your State/Province : IL",
      kQ + "Your ZipCode : 62701",
      kQ + "Your Age : 33",
  };
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t.row(9 + i), expected[i]) << "row " << 9 + i;
  EXPECT_EQ(t.colours(9), colours('7', 0, 33, '5'));
  // 6 cells of prefix, 29 of question and 13 of mask make 48: the mask's last four blanks are
  // coloured too, though the row text ends at the dash.
  EXPECT_EQ(t.colours(11), colours('7', 0, 48, '5'));
  EXPECT_EQ(t.screen().cursor(), (Position{18, 1}));

  EXPECT_EQ(app.phoneMask, "(   )   -    ");
  EXPECT_EQ(app.handle, "Johnny");
  // The answer is stored as typed, without the mask's brackets and dash.
  EXPECT_EQ(app.voicePhone, "555");
  EXPECT_EQ(app.dataPhone, "5551234567");
  EXPECT_EQ(app.age, "33");
}

TEST_F(Screens, ReviewListsTheAnswers) {
  app.handle = "Johnny";
  app.realName = "John Doe";
  app.voicePhone = "555";
  app.city = "Springfield";
  app.age = "33";
  t.keys.type("y\r");
  reviewAndCorrect(app, *t.console);

  const std::string rule = "─∙∙" + rep("─", 8) + "∙∙∙" + rep("─", 63);
  EXPECT_EQ(t.row(1), spaces(14) + rep("─", 7) + rep("═", 9) + "IS EVERYTHING CORRECT?" +
                          rep("═", 9) + rep("─", 9));
  // The text ends at column 70 (14 + 7 + 9 + 22 + 9 + 9), yet all 80 cells have colour 9, which
  // therefore replaces 7 as the base in the rows below.
  EXPECT_EQ(t.colours(1), std::string(80, '9'));
  EXPECT_EQ(t.row(2), "      #                 Your Stats");
  EXPECT_EQ(t.colours(2), colours('9', 0, 34, '3'));
  EXPECT_EQ(t.row(3), rule);
  const std::string entries[] = {
      "      1        Handle : Johnny",
      "      2        Real Name : John Doe",
      "      3        Voice Phone # : 555",
      "      4        Data Phone # :",
      "      5        Street Address :",
      "      6        City : Springfield",
      "      7        State/Province :",
      "      8        ZipCode :",
      "      9        Age : 33",
  };
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t.row(4 + i), entries[i]) << "row " << 4 + i;
  EXPECT_EQ(t.colours(4), colours('9', 0, 30, 'b'));
  EXPECT_EQ(t.row(13), rule);
  EXPECT_EQ(t.colours(13), colours('9', 0, 77, '3'));
  EXPECT_EQ(t.row(14), "Is the above all Correct [Y/n] : y");
  // Stored in upper case, while row 14 keeps the y as typed.
  EXPECT_EQ(app.confirmAnswer, "Y");
  EXPECT_EQ(t.screen().cursor(), (Position{15, 1}));
}

TEST_F(Screens, CourierQuestionsWithRemarkAndBoard) {
  // The board number is shown in the phone mask, and the form is not run here, so the mask is set
  // by hand.
  app.phoneMask = "(   )   -    ";
  t.keys.type("y\r5 years\rA B C\ry\rThe Pit\r5551212\r2\r");
  askCourierQuestions(app, *t.console);

  EXPECT_EQ(t.row(2), spaces(27) + "You Must Be Lame :)");
  EXPECT_EQ(t.colours(2), colours('7', 27, 19, '2'));
  EXPECT_EQ(t.row(10), spaces(19) + "Do You Pay For Your LD Calls? [Y/N] y");
  EXPECT_EQ(t.colours(10), colours('7', 19, 37, 'b'));
  EXPECT_EQ(t.row(12), spaces(19) + "How Long Have You Been Calling Out? 5 years");
  EXPECT_EQ(t.row(14), spaces(19) + "References? (3 or more on one line) A B C");
  EXPECT_EQ(t.row(16), spaces(19) + "Do You Run A Board? [Y/N] y");
  EXPECT_EQ(t.row(18), spaces(19) + "What Is Your Board Name? The Pit");
  // Seven digits cover three blanks, the closing bracket and three more blanks, so the dash
  // survives.
  EXPECT_EQ(t.row(20), spaces(19) + "What Is Your Board Number? (5551212-");
  EXPECT_EQ(t.row(22), spaces(19) + "How Many Nodes? 2");
  for (int r : {1, 3, 11, 13, 15, 17, 19, 21}) EXPECT_EQ(t.row(r), "") << "row " << r;

  EXPECT_EQ(app.paysLongDistance, "Y");
  EXPECT_EQ(app.runsBoard, "Y");
  EXPECT_EQ(app.boardName, "The Pit");
  EXPECT_EQ(app.boardNumber, "5551212");
  EXPECT_EQ(app.nodeCount, "2");
}

TEST_F(Screens, CourierQuestionsWithoutRemarkOrBoard) {
  app.phoneMask = "(   )   -    ";
  // The remark follows Y but not YES, so the first answer must match in full. The n leaves out the
  // three board questions: four answers suffice, and the cursor stops below row 16.
  t.keys.type("yes\r2\rA\rn\r");
  askCourierQuestions(app, *t.console);
  EXPECT_EQ(t.row(2), "");
  EXPECT_EQ(t.row(18), "");
  EXPECT_EQ(t.row(20), "");
  EXPECT_EQ(t.row(22), "");
  EXPECT_EQ(app.paysLongDistance, "YES");
  EXPECT_EQ(app.runsBoard, "N");
  EXPECT_EQ(app.boardName, "");
  EXPECT_EQ(app.nodeCount, "");
  EXPECT_EQ(t.screen().cursor(), (Position{17, 1}));
}

TEST_F(Screens, Farewell) {
  // Gives the farewell something to clear; the empty row 1 below shows that it did.
  t.screen().printLine("left over");
  // The screens the display was given, in order, by rows 1 and 10.
  std::vector<std::string> shown;
  t.display.onShow = [&](const Frame& f) { shown.push_back(rowText(f, 1) + rowText(f, 10)); };
  const int code = t.run([&] { showFarewell(*t.console); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(t.row(1), "");
  EXPECT_EQ(t.row(10), spaces(19) + "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!");
  EXPECT_EQ(t.colours(10), colours('7', 19, 41, '3'));
  const std::string send = t.row(11);
  EXPECT_EQ(send.substr(0, 30), "     SEND YOUR APPLICATION TO ");
  // The 14 characters at indexes 30 to 43 are checked only by their number: 44 before this tail
  // and 33 in it make 77.
  EXPECT_EQ(send.substr(44), " -DATA- (IN NEW USER APPLICATION)");
  EXPECT_EQ(send.size(), 77u);
  EXPECT_EQ(t.colours(11), colours('7', 0, 77, '3'));
  EXPECT_EQ(t.row(22), " !QUiCKSAND APPLiCATiON GENERATiON!");
  EXPECT_EQ(t.colours(22), colours('7', 0, 35, 'b'));
  EXPECT_EQ(t.row(23).substr(0, 11), "-Coded by: ");
  EXPECT_EQ(t.screen().cursor(), (Position{24, 1}));
  EXPECT_EQ(t.console->endPath.endReason().kind, EndReason::Kind::none);
  // The cleared screen was shown before the tune (whose wait shows nothing
  // new), then the farewell texts at the end.
  ASSERT_GE(shown.size(), 2u);
  // Two untrimmed rows of 80 blanks. The frame before the last is the cleared one, because the
  // farewell texts arrive together in the last.
  EXPECT_EQ(shown[shown.size() - 2], spaces(160));
  EXPECT_NE(shown.back().find("THANK YOU"), std::string::npos);
}

}  // namespace
}  // namespace crform
