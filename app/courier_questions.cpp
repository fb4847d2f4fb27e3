// The courier questions: calling habits, references, and the board.

#include "app/screens.hpp"
#include "console/console.hpp"

namespace crform {

void askCourierQuestions(Application& app, Console& console) {
  TextScreen& screen = console.screen;
  LineInput& input = console.input;

  screen.clear();
  screen.setForeground(11);
  screen.moveCursor(10, 20);
  app.paysLongDistance = input.readText("Do You Pay For Your LD Calls? [Y/N] ");
  upperCaseInPlace(app.paysLongDistance);
  // The answer is upper-cased first, so "y" counts as well. The remark goes up to row 2, and
  // colour 11 is set again because a colour stays in force for the prompts that follow.
  if (app.paysLongDistance == "Y") {
    screen.setForeground(2);
    screen.moveCursor(2, 28);
    screen.printLine("You Must Be Lame :)");
    screen.setForeground(11);
  }
  screen.moveCursor(12, 20);
  app.yearsCalling = input.readText("How Long Have You Been Calling Out? ");
  screen.moveCursor(14, 20);
  app.references = input.readText("References? (3 or more on one line) ");
  screen.moveCursor(16, 20);
  app.runsBoard = input.readText("Do You Run A Board? [Y/N] ");
  upperCaseInPlace(app.runsBoard);
  // Any other answer, an empty one included, ends the screen here: boardName, boardNumber and
  // nodeCount keep the values they had.
  if (app.runsBoard != "Y") return;

  screen.moveCursor(18, 20);
  app.boardName = input.readText("What Is Your Board Name? ");
  // The prompt's own "(" lands on the mask's, so the number is typed inside it.
  screen.moveCursor(20, 47);
  // fillPersonalForm must have set phoneMask by now. The prompt is 28 characters, so from column
  // 20 its "(" falls on column 47.
  screen.printLine(app.phoneMask);
  screen.moveCursor(20, 20);
  app.boardNumber = input.readText("What Is Your Board Number? (");
  screen.moveCursor(22, 20);
  app.nodeCount = input.readText("How Many Nodes? ");
}

}  // namespace crform
