#pragma once
// The seam to whatever shows the screen model: a terminal in the program, a
// recorder in tests. What crosses it is a frame, a copy of the model: the
// screen's cells (ScreenGrid: 25 rows of 80 columns), the cursor and its shape.

#include <array>
#include <cstddef>
#include <cstdint>

namespace crform {

class TextScreen;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t foreground = 7;  // 0-15
  std::uint8_t background = 0;  // 0-7
  bool blink = false;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// A 1-based screen position; column 81 is the pending column.
struct Position {
  int row = 1;
  int column = 1;

  friend bool operator==(const Position&, const Position&) = default;
};

enum class CursorShape : std::uint8_t {
  hidden,
  underline,  // overwrite mode in the line editor
  halfBlock,  // insert mode in the line editor
  normal,     // the terminal's own cursor, as at program start
};

// The screen's size and its cells row by row, row 1 first.
struct ScreenGrid {
  static constexpr int rows = 25;
  static constexpr int columns = 80;

  using Cells = std::array<Cell, rows * columns>;
  static constexpr std::size_t cellIndex(int row, int column) {
    return static_cast<std::size_t>((row - 1) * columns + (column - 1));
  }
};

// What a display shows: the cells, the cursor and its shape.
struct Frame {
  ScreenGrid::Cells cells{};
  Position cursor{};
  CursorShape shape = CursorShape::hidden;

  // The model as it is now (defined in text_screen.hpp).
  static Frame of(const TextScreen& screen);
  const Cell& at(int row, int column) const { return cells[ScreenGrid::cellIndex(row, column)]; }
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
