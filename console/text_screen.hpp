#pragma once
// The 80x25 text screen model: cells, cursor (with its pending column 81),
// current colours and the key label line flag. It knows nothing of terminals;
// a Display shows it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/display.hpp"
#include "console/text.hpp"

namespace crform {

class StdStreams;

class TextScreen {
 public:
  static constexpr int rows = ScreenGrid::rows;
  static constexpr int columns = ScreenGrid::columns;
  static constexpr int textRows = 24;  // rows 1-24 scroll; row 25 does not
  static constexpr int pendingColumn = 81;

  using Cells = ScreenGrid::Cells;
  static constexpr std::size_t cellIndex(int row, int column) {
    return ScreenGrid::cellIndex(row, column);
  }

  TextScreen();

  // When standard output is not the console, printed text goes there as bytes
  // instead of onto the grid; clearing, cursor moves and colours still act here.
  void redirectPrintedText(StdStreams* out) { redirected_ = out; }
  bool printedTextRedirected() const { return redirected_ != nullptr; }
  // Called for every bell (code 7) printed on the grid.
  void setBellHandler(std::function<void()> bell) { bell_ = std::move(bell); }

  // Sounds the console bell (waiting for a tune that still plays), whether or
  // not printed text is redirected.
  void ringBell() {
    if (bell_) bell_();
  }

  // The application's operations. Refused arguments are error 5.
  void clear();
  void moveCursor(int row, int column);
  void setForeground(int colour);
  void print(std::string_view text);
  void printLine(std::string_view text);

  // Character output by the printing rules (codes 0-31 as control codes),
  // without the line-fit rule; used for prompts.
  void outputChar(std::uint8_t c);
  // A printed line end: next row, scrolling on rows 24 and 25 (CR LF when
  // redirected).
  void lineEnd();

  // The error report's output, as on a teletype: plain characters one at a
  // time at the cursor, keeping each cell's colours; CR to column 1, LF down a
  // row, on the last row scrolling the whole screen. Bytes as they are when
  // standard output is redirected.
  void writeTeletype(std::string_view bytes);

  // Grid-level access for the line editor. These never go to a redirected
  // standard output and make no checks.
  Position cursor() const { return cursor_; }
  void placeCursor(Position p);
  void putCell(int row, int column, std::uint8_t c);  // current colours
  void advanceLine();  // the grid's line end, as lineEnd() without redirection
  const Cell& cell(int row, int column) const;
  const Cells& cells() const { return cells_; }
  std::string rowText(int row) const;  // the row's bytes, 80 of them

  int foreground() const { return foreground_; }
  CursorShape cursorShape() const { return shape_; }
  void setCursorShape(CursorShape shape);

  bool keyLabelsShown() const { return keyLabels_; }
  // Shows (draws row 25 with the ten labels) or hides (blanks row 25).
  void setKeyLabels(bool shown);

  // The program end: hides a shown key label line, shows the cursor.
  void atProgramEnd();

  // Bumped by every change, so a display can skip an unchanged model.
  std::uint64_t generation() const { return generation_; }

 private:
  Cell blank() const;
  Cell& at(int row, int column);
  void writeChar(std::uint8_t c);  // printable: pending wrap, write, advance
  void scrollTextArea();
  void scrollWholeScreen();  // rows 1-25 up by one, row 25 blanked
  void teletypeLineEnd();
  void drawKeyLabels();
  void touch() { ++generation_; }

  StdStreams* redirected_ = nullptr;
  std::function<void()> bell_;
  Cells cells_{};
  Position cursor_{};
  int foreground_ = 7;
  int background_ = 0;
  bool keyLabels_ = false;
  CursorShape shape_ = CursorShape::hidden;
  std::uint64_t generation_ = 0;
};

inline Frame Frame::of(const TextScreen& screen) {
  return {screen.cells(), screen.cursor(), screen.cursorShape()};
}

}  // namespace crform
