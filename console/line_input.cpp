// INTERIM: a bare line input until the real one lands.
#include "console/line_input.hpp"

#include <cstdlib>

#include "console/line_editor.hpp"
#include "console/text_screen.hpp"

namespace crform {

LineInput::LineInput(TextScreen& screen, LineEditor& editor, RuntimeError& errors)
    : screen_(screen), editor_(editor), errors_(errors) {}

Text LineInput::readText(std::string_view prompt) {
  for (char c : prompt) screen_.outputChar(static_cast<std::uint8_t>(c));
  EditedLine e = editor_.editLine();
  screen_.placeCursor(e.enterAt);
  screen_.lineEnd();
  return e.line;
}

float LineInput::readNumber(std::string_view prompt) {
  return std::strtof(readText(prompt).c_str(), nullptr);
}

}  // namespace crform
