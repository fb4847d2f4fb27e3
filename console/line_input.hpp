#pragma once
// Prompted input: a prompt, one line edited by the line editor, and that line
// turned into exactly one text or number. A line that does not give exactly
// one value is refused with "Redo from start" and the question asked again.

#include <string_view>

#include "console/error_numbers.hpp"
#include "console/text.hpp"

namespace crform {

class TextScreen;
class LineEditor;

class LineInput {
 public:
  static constexpr std::string_view redoMessage = "Redo from start";

  LineInput(TextScreen& screen, LineEditor& editor);

  // Both return only an accepted value; the cursor is then at column 1 of the
  // row below the one on which Enter was pressed, hidden.
  Text readText(std::string_view prompt);
  float readNumber(std::string_view prompt);

 private:
  Text ask(std::string_view prompt);
  void refuse(ErrorNumber error);

  TextScreen& screen_;
  LineEditor& editor_;
};

}  // namespace crform
