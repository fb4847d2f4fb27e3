#include "console/line_input.hpp"

#include "console/field_scan.hpp"
#include "console/line_editor.hpp"
#include "console/text_screen.hpp"

namespace crform {

LineInput::LineInput(TextScreen& screen, LineEditor& editor) : screen_(screen), editor_(editor) {}

Text LineInput::readText(std::string_view prompt) {
  for (;;) {
    TextField field = scanTextField(ask(prompt));
    if (field.outcome == ScanOutcome::value) return std::move(field.value);
    refuse(field.errorNumber);
  }
}

float LineInput::readNumber(std::string_view prompt) {
  for (;;) {
    const NumberField field = scanNumber(ask(prompt));
    if (field.outcome == ScanOutcome::value) return field.value;
    refuse(field.errorNumber);
  }
}

// The prompt goes out byte by byte with no line-fit rule, so a long one simply
// runs on past column 80; the line end afterwards is taken from the row on
// which Enter was pressed, not from the end of the answer.
Text LineInput::ask(std::string_view prompt) {
  for (char c : prompt) screen_.outputChar(static_cast<std::uint8_t>(c));
  EditedLine edited = editor_.editLine();
  screen_.placeCursor(edited.enterAt);
  screen_.lineEnd();
  return std::move(edited.line);
}

// The row below the answer stays as it was; the message (if any) and "Redo
// from start" follow on rows of their own, and the prompt on the next one.
void LineInput::refuse(ErrorNumber error) {
  if (error != ErrorNumber::none) {
    screen_.lineEnd();
    screen_.print(messageText(error));
  }
  screen_.lineEnd();
  screen_.print(redoMessage);
  screen_.lineEnd();
}

}  // namespace crform
