#include "console/text_screen.hpp"

#include <algorithm>

#include "console/program_end.hpp"
#include "console/std_streams.hpp"

namespace crform {

TextScreen::TextScreen() {
  cells_.fill(Cell{});
}

Cell TextScreen::blank() const {
  return Cell{' ', static_cast<std::uint8_t>(foreground_ & 15),
              static_cast<std::uint8_t>(background_ & 7), foreground_ >= 16};
}

Cell& TextScreen::at(int row, int column) {
  return cells_[cellIndex(row, column)];
}

const Cell& TextScreen::cell(int row, int column) const {
  return cells_[cellIndex(row, column)];
}

std::string TextScreen::rowText(int row) const {
  std::string out;
  out.reserve(columns);
  for (int c = 1; c <= columns; ++c) out += static_cast<char>(cell(row, c).character);
  return out;
}

void TextScreen::clear() {
  const Cell b = blank();
  std::fill(cells_.begin(), cells_.end(), b);
  if (keyLabels_) drawKeyLabels();
  cursor_ = {1, 1};
  touch();
}

void TextScreen::moveCursor(int row, int column) {
  if (row < 0 || row > 255 || column < 0 || column > 255)
    fatalError(ErrorNumber::illegalFunctionCall);
  const int lastRow = keyLabels_ ? textRows : rows;
  if (row < 1 || row > lastRow) fatalError(ErrorNumber::illegalFunctionCall);
  if (column < 1 || column > columns) fatalError(ErrorNumber::illegalFunctionCall);
  cursor_ = {row, column};
  touch();
}

void TextScreen::setForeground(int colour) {
  if (colour < 0 || colour > 31) fatalError(ErrorNumber::illegalFunctionCall);
  foreground_ = colour;
}

void TextScreen::print(std::string_view text) {
  if (redirected_ != nullptr) {
    for (char c : text) outputChar(static_cast<std::uint8_t>(c));
    return;
  }
  // Line-fit rule: a text that does not fit into the rest of the row starts
  // on the next one (never from column 1, never for an empty text).
  const int room = columns + 1 - cursor_.column;  // 0 in the pending column
  if (!text.empty() && cursor_.column != 1 && static_cast<int>(text.size()) > room) lineEnd();
  for (char c : text) outputChar(static_cast<std::uint8_t>(c));
}

void TextScreen::printLine(std::string_view text) {
  print(text);
  lineEnd();
}

void TextScreen::outputChar(std::uint8_t c) {
  if (redirected_ != nullptr) {
    if (c != 0) redirected_->writeStdout(std::string_view(reinterpret_cast<const char*>(&c), 1));
    return;
  }
  switch (c) {
    case 7: ringBell(); return;
    case 9:
      // Spaces up to the next tab stop (columns 9, 17, ...), at least one.
      do {
        writeChar(' ');
      } while (cursor_.column != pendingColumn && (cursor_.column - 1) % 8 != 0);
      return;
    case 10:
    case 13: advanceLine(); return;
    case 11:
      cursor_ = {1, 1};
      touch();
      return;
    case 12: clear(); return;
    case 28:
      if (cursor_.column < columns) {
        ++cursor_.column;
      } else if (cursor_.row < textRows) {
        cursor_ = {cursor_.row + 1, 1};
      } else {
        cursor_.column = columns;
      }
      touch();
      return;
    case 29:
      if (cursor_.column > 1) {
        cursor_.column = std::min(cursor_.column - 1, columns);
      } else if (cursor_.row != 1 && cursor_.row != rows) {
        cursor_ = {cursor_.row - 1, columns};
      }
      touch();
      return;
    case 30:
      if (cursor_.row != 1 && cursor_.row != rows) --cursor_.row;
      touch();
      return;
    case 31:
      if (cursor_.row < textRows) ++cursor_.row;
      touch();
      return;
    default: writeChar(c); return;
  }
}

void TextScreen::writeChar(std::uint8_t c) {
  if (cursor_.column == pendingColumn) advanceLine();
  Cell& target = at(cursor_.row, cursor_.column);
  target = blank();
  target.character = c;
  ++cursor_.column;
  touch();
}

void TextScreen::lineEnd() {
  if (redirected_ != nullptr) {
    redirected_->writeStdout("\r\n");
    return;
  }
  advanceLine();
}

void TextScreen::advanceLine() {
  if (cursor_.row < textRows) {
    cursor_ = {cursor_.row + 1, 1};
  } else {
    scrollTextArea();
    cursor_ = {textRows, 1};
  }
  touch();
}

void TextScreen::scrollTextArea() {
  std::copy(cells_.begin() + columns, cells_.begin() + textRows * columns, cells_.begin());
  std::fill(cells_.begin() + (textRows - 1) * columns, cells_.begin() + textRows * columns,
            blank());
  touch();
}

void TextScreen::scrollWholeScreen() {
  std::copy(cells_.begin() + columns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns, cells_.end(), blank());
  touch();
}

void TextScreen::placeCursor(Position p) {
  cursor_ = p;
  touch();
}

void TextScreen::putCell(int row, int column, std::uint8_t c) {
  Cell& target = at(row, column);
  target = blank();
  target.character = c;
  touch();
}

void TextScreen::writeTeletype(std::string_view bytes) {
  if (redirected_ != nullptr) {
    redirected_->writeStdout(bytes);
    return;
  }
  for (char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c == '\r') {
      placeCursor({cursor_.row, 1});
    } else if (c == '\n') {
      teletypeLineEnd();
    } else {
      if (cursor_.column > columns) {
        placeCursor({cursor_.row, 1});
        teletypeLineEnd();
      }
      at(cursor_.row, cursor_.column).character = c;
      touch();
      placeCursor({cursor_.row, cursor_.column + 1});
    }
  }
}

// Down one row; on the last row the whole screen scrolls instead. While the
// key label line is shown its row is not used, so nothing written there is
// lost when the program end blanks it.
void TextScreen::teletypeLineEnd() {
  const Position p = cursor_;
  const int lastRow = keyLabels_ ? textRows : rows;
  if (p.row < lastRow) {
    placeCursor({p.row + 1, p.column});
  } else if (keyLabels_) {
    advanceLine();
    placeCursor({textRows, p.column});
  } else {
    scrollWholeScreen();
  }
}

void TextScreen::setCursorShape(CursorShape shape) {
  if (shape_ != shape) {
    shape_ = shape;
    touch();
  }
}

void TextScreen::setKeyLabels(bool shown) {
  keyLabels_ = shown;
  if (shown) {
    drawKeyLabels();
  } else {
    for (int c = 1; c <= columns; ++c) putCell(rows, c, ' ');
  }
  touch();
}

// Ten fields of eight columns: the function key's number, then spaces.
void TextScreen::drawKeyLabels() {
  for (int c = 1; c <= columns; ++c) putCell(rows, c, ' ');
  for (int key = 1; key <= 10; ++key) {
    const std::string label = std::to_string(key);
    for (std::size_t i = 0; i < label.size(); ++i) {
      putCell(rows, (key - 1) * 8 + 1 + static_cast<int>(i), static_cast<std::uint8_t>(label[i]));
    }
  }
}

void TextScreen::atProgramEnd() {
  if (keyLabels_) setKeyLabels(false);
  setCursorShape(CursorShape::normal);
}

}  // namespace crform
