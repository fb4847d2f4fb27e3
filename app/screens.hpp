#pragma once
// The application's screens, in the order the driver calls them.

#include "app/application.hpp"

namespace crform {

class Console;

void showTitleScreen(Console& console);
void showMainMenu(Console& console);
void askMenuChoice(Application& app, Console& console);
void fillPersonalForm(Application& app, Console& console);
void reviewAndCorrect(Application& app, Console& console);
void askCourierQuestions(Application& app, Console& console);
[[noreturn]] void showFarewell(Console& console);

// The whole run: title, menu, prompt, then the form, review, courier
// questions and record, or straight to the farewell. Ends the program.
[[noreturn]] void runApplication(Application& app, Console& console);

}  // namespace crform
