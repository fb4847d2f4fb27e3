// The review of the nine personal answers, and the correction of one of them.

#include <string>

#include "app/record_file.hpp"
#include "app/screens.hpp"
#include "console/console.hpp"

namespace crform {
namespace {

// One row serves both the listing and the correction: the member pointer says which answer of the
// Application to print or overwrite.
struct Entry {
  const char* caption;
  Text Application::*field;
  const char* reentryPrompt;
};

// Row order is the numbering: the captions carry 1 to 9 and correctOneAnswer takes entry n - 1, so
// moving a row means renumbering the captions.
const Entry kEntries[9] = {
    {"      1        Handle : ", &Application::handle, CRFORM_QUESTION "What Is Your Handle: "},
    {"      2        Real Name : ", &Application::realName,
     CRFORM_QUESTION "What Is Your Real Name : "},
    {"      3        Voice Phone # : ", &Application::voicePhone,
     CRFORM_QUESTION "What Is Your Voice Phone # : "},
    {"      4        Data Phone # : ", &Application::dataPhone,
     CRFORM_QUESTION "What Is Your Data Phone # : "},
    {"      5        Street Address : ", &Application::streetAddress,
     CRFORM_QUESTION "What Is Your Street Address : "},
    {"      6        City : ", &Application::city, CRFORM_QUESTION "What City Do You Live In : "},
    {"      7        State/Province : ", &Application::stateProvince,
     CRFORM_QUESTION "What Is Your State : "},
    {"      8        ZipCode : ", &Application::zipCode, CRFORM_QUESTION "Your ZipCode : "},
    {"      9        Age : ", &Application::age, CRFORM_QUESTION "Your Age : "},
};

void correctOneAnswer(Application& app, Console& console) {
  constexpr std::string_view prompt = "Which Number is Wrong : ";
  console.screen.setForeground(11);
  app.wrongNumber = console.input.readNumber(prompt);
  console.screen.setForeground(1);
  // One retry below the range, then one above it; the third answer is final.
  if (app.wrongNumber < 1) app.wrongNumber = console.input.readNumber(prompt);
  // This sees the retry's answer too: 0 then 12 asks a third time, but 12 then 0 does not, as the
  // lower check is already behind.
  if (app.wrongNumber > 9) app.wrongNumber = console.input.readNumber(prompt);
  // Only an exact whole number from 1 to 9 matches, so 2.5, or a last answer still out of range,
  // changes nothing. A 3 takes kEntries[2] and overwrites voicePhone.
  for (int n = 1; n <= 9; ++n) {
    if (app.wrongNumber == static_cast<float>(n)) {
      const Entry& entry = kEntries[n - 1];
      app.*entry.field = console.input.readText(entry.reentryPrompt);
      return;
    }
  }
}

}  // namespace

void reviewAndCorrect(Application& app, Console& console) {
  TextScreen& screen = console.screen;
  // The rule is 3 + 8 + 3 + 63 = 77 characters, which fits the 80-column row.
  const std::string rule = "\xC4\xF9\xF9" + times(8, '\xC4') + "\xF9\xF9\xF9" + times(63, '\xC4');

  screen.setForeground(9);
  screen.clear();
  screen.printLine(times(14, ' ') + times(7, '\xC4') + times(9, '\xCD') + "IS EVERYTHING CORRECT?" +
                   times(9, '\xCD') + times(9, '\xC4'));
  screen.setForeground(3);
  screen.printLine("      #                 Your Stats");
  screen.printLine(rule);
  screen.setForeground(11);
  for (const Entry& entry : kEntries) {
    screen.print(entry.caption);
    screen.printLine(app.*entry.field);
  }
  screen.setForeground(3);
  screen.printLine(rule);
  app.confirmAnswer = console.input.readText("Is the above all Correct [Y/n] : ");

  // Opened with the handle as it stands now, whatever the answer, before any
  // correction: a corrected handle still goes to this file.
  openRecordFile(console.channels, app.handle);
  upperCaseInPlace(app.confirmAnswer);
  // Only "n" or "N" leads to a correction; an empty answer or anything else counts as yes. One
  // field can be replaced, and the list is not shown again.
  if (app.confirmAnswer == "N") correctOneAnswer(app, console);
}

}  // namespace crform
