// The personal information form: a heading and nine questions, two of them
// typed into the phone-number mask.

#include <string>

#include "app/screens.hpp"
#include "console/console.hpp"

namespace crform {
namespace {

// The mask is drawn first, the question in front of it, and the answer is
// typed from just inside the mask's opening parenthesis.
Text askInMask(Application& app, Console& console, int row, int maskColumn,
               std::string_view question) {
  TextScreen& screen = console.screen;
  screen.moveCursor(row, maskColumn);
  screen.printLine(app.phoneMask);
  screen.moveCursor(row, 1);
  screen.printLine(question);
  screen.moveCursor(row, maskColumn + 1);
  return console.input.readText("");
}

}  // namespace

void fillPersonalForm(Application& app, Console& console) {
  TextScreen& screen = console.screen;
  LineInput& input = console.input;
  const std::string rule = times(2, '\xC4') + times(21, '\xCD') + times(2, '\xC4');
  const std::string dots =
      ".\xF9\xF9" + times(6, '\xC4') + "\xF9\xF9" + times(6, '\xC4') + "\xF9\xF9.";

  screen.clear();
  struct Step {
    int row, column, colour;
    std::string text;
  };
  const Step heading[] = {
      {1, 25, 9, rule}, {2, 25, 1, "   COURiER APPLiCATiON"},
      {3, 25, 9, rule}, {6, 1, 3, "PERSONAL iNFORMATiON"},
      {7, 1, 11, dots},
  };
  for (const Step& step : heading) {
    screen.setForeground(step.colour);
    screen.moveCursor(step.row, step.column);
    screen.printLine(step.text);
  }
  screen.setForeground(5);
  screen.moveCursor(9, 1);

  app.phoneMask = Text(kPhoneMask);
  app.handle = input.readText(CRFORM_QUESTION "What Is Your Handle: ");
  app.realName = input.readText(CRFORM_QUESTION "What is Your Real Name : ");
  app.voicePhone = askInMask(app, console, 11, 36, CRFORM_QUESTION "What is Your Voice Phone # : ");
  app.dataPhone = askInMask(app, console, 12, 35, CRFORM_QUESTION "What is Your Data Phone # : ");
  app.streetAddress = input.readText(CRFORM_QUESTION "What is your Street address : ");
  app.city = input.readText(CRFORM_QUESTION "What City do you live in : ");
  app.stateProvince = input.readText(CRFORM_QUESTION "What Is Your State/Province : ");
  app.zipCode = input.readText(CRFORM_QUESTION "Your ZipCode : ");
  app.age = input.readText(CRFORM_QUESTION "Your Age : ");
}

}  // namespace crform
