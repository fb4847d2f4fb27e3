#pragma once
// The seam to whatever shows the screen model: a terminal in the program, a
// recorder in tests.

namespace crform {

class TextScreen;

class Display {
 public:
  virtual ~Display() = default;
  // Make the display show the model: cells, colours, cursor position and shape.
  // Called before anything that waits (a key, the bell, a tune) and at the end.
  virtual void show(const TextScreen& screen) = 0;
  // Sound the console bell once.
  virtual void bell() = 0;
};

}  // namespace crform
