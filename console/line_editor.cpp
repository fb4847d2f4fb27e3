// INTERIM: a bare editor until the real one lands.
#include "console/line_editor.hpp"

#include "console/keyboard.hpp"
#include "console/runtime_error.hpp"

namespace crform {

LineEditor::LineEditor(TextScreen& screen, Keyboard& keyboard, RuntimeError& errors)
    : screen_(screen), keyboard_(keyboard), errors_(errors) {}

EditedLine LineEditor::editLine() {
  Text line;
  for (;;) {
    auto key = keyboard_.nextKey();
    if (!key) errors_.fatalError(62);
    if (key->isCharacter() && key->code == 13) return {line, screen_.cursor()};
    if (key->isCharacter() && key->code == 3) errors_.userBreak();
    if (key->isCharacter()) {
      line += static_cast<char>(key->code);
      screen_.outputChar(key->code);
    }
  }
}

}  // namespace crform
