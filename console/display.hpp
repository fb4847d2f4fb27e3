#pragma once
// The seam to whatever shows the screen model: a terminal in the program, a
// recorder in tests. What crosses it is a frame, a copy of the model.

#include "console/text_screen.hpp"

namespace crform {

// What a display shows: the cells, the cursor and its shape.
struct Frame {
  TextScreen::Cells cells{};
  Position cursor{};
  CursorShape shape = CursorShape::hidden;

  static Frame of(const TextScreen& screen) {
    return {screen.cells(), screen.cursor(), screen.cursorShape()};
  }
  const Cell& at(int row, int column) const { return cells[TextScreen::cellIndex(row, column)]; }
};

class Display {
 public:
  virtual ~Display() = default;
  // Make the display show the frame: cells, colours, cursor position and shape.
  // Called before anything that waits (a key, the bell, a tune) and at the end.
  virtual void show(const Frame& frame) = 0;
  // Sound the console bell once.
  virtual void bell() = 0;
};

}  // namespace crform
