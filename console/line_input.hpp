#pragma once
// CONTRACT HEADER (to be completed by the line input's author).

#include <string_view>

#include "console/text.hpp"

namespace crform {

class TextScreen;
class LineEditor;
class RuntimeError;

class LineInput {
 public:
  LineInput(TextScreen& screen, LineEditor& editor, RuntimeError& errors);
  Text readText(std::string_view prompt);
  float readNumber(std::string_view prompt);

 private:
  TextScreen& screen_;
  LineEditor& editor_;
  RuntimeError& errors_;
};

}  // namespace crform
