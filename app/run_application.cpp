// The driver: the fixed sequence of screens and its one decision, the menu choice.

#include "app/record_file.hpp"
#include "app/screens.hpp"
#include "console/console.hpp"

namespace crform {

void askMenuChoice(Application& app, Console& console) {
  console.screen.moveCursor(16, 34);
  console.screen.setForeground(11);
  app.menuChoice = console.input.readText("Where To: ");
}

void runApplication(Application& app, Console& console) {
  console.screen.clear();
  showTitleScreen(console);
  showMainMenu(console);
  askMenuChoice(app, console);
  if (app.menuChoice != "1") showFarewell(console);
  fillPersonalForm(app, console);
  reviewAndCorrect(app, console);
  askCourierQuestions(app, console);
  writeApplicationRecord(console.channels, app);
  showFarewell(console);
}

}  // namespace crform
