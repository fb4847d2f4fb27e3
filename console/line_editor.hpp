#pragma once
// CONTRACT HEADER (to be completed by the line editor's author).

#include "console/text.hpp"
#include "console/text_screen.hpp"

namespace crform {

class Keyboard;
class RuntimeError;

struct EditedLine {
  Text line;          // 0-255 bytes, never byte 0
  Position enterAt;   // the cursor when Enter was pressed
};

class LineEditor {
 public:
  LineEditor(TextScreen& screen, Keyboard& keyboard, RuntimeError& errors);
  EditedLine editLine();

 private:
  TextScreen& screen_;
  Keyboard& keyboard_;
  RuntimeError& errors_;
};

}  // namespace crform
