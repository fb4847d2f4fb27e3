#pragma once
// The line editor: one line of up to 255 bytes typed and edited on the text
// screen, starting at the cursor, until Enter. Overwrite and insert modes,
// cursor and word moves, deletion, tabs, the key label line on row 25, and
// Ctrl-C / Ctrl-Break as a user break.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/text.hpp"
#include "console/text_screen.hpp"

namespace crform {

class Keyboard;
struct Key;

struct EditedLine {
  Text line;         // 0-255 bytes, never byte 0
  Position enterAt;  // the cursor when Enter was pressed
};

class LineEditor {
 public:
  static constexpr std::size_t maxLength = 255;
  // Characters typed ahead are placed into the line in blocks of up to this
  // many, one screen update per block.
  static constexpr std::size_t blockSize = 16;

  // What one key did to the line.
  enum class KeyResult : std::uint8_t {
    editing,    // the line goes on
    entered,    // Enter: the line is complete (enteredLine())
    userBreak,  // Ctrl-C or Ctrl-Break: the cursor stands behind the text
  };

  LineEditor(TextScreen& screen, Keyboard& keyboard);

  // Edits one line from the cursor and returns it, whole, when Enter is
  // pressed. Does not return on a user break or at the end of a redirected
  // standard input: both end the program. A loop over the steps below: it
  // alone reads the keyboard.
  EditedLine editLine();

  // The editor one step at a time, with no keyboard of its own.
  //
  // Starts a fresh line at the cursor: empty, overwrite mode, nothing typed
  // ahead.
  void start();
  // Applies one key by the key table. A typed character only joins the
  // pending block (a full block is placed first); any other key places the
  // block, then acts.
  KeyResult handleKey(const Key& key);
  // The point where typed-ahead characters go into the line: the loop calls
  // it before it waits for a key when none is waiting.
  void placeTypedAhead();
  // The cursor as it shows while the editor waits for a key: an underline in
  // overwrite mode, a half block in insert mode.
  void showCursor();
  // The input ran out: the block typed ahead is placed and the cursor put
  // behind the text, for the report that follows.
  void endOfInput();

  const Text& line() const { return line_; }
  std::size_t cursor() const { return cursor_; }
  bool insertMode() const { return insert_; }
  // Characters read but not yet placed into the line.
  const Text& typedAhead() const { return pending_; }
  // The line and where Enter was pressed, once handleKey answered entered.
  EditedLine enteredLine() const { return {line_, enterAt_}; }

 private:
  // Places characters at the cursor, inserting or overwriting by mode. With
  // `partial`, as many as fit under the limit are placed; otherwise all or
  // none. Rings the bell once when any are refused.
  void place(std::string_view chars, bool partial);
  void erase(std::size_t at, std::size_t count);
  void moveTo(std::size_t position);
  void wordLeft();
  void wordRight();

  // The line on the screen.
  Position cellOf(std::size_t position);
  void addRow();
  void showCell(std::size_t position, std::uint8_t c);
  void redraw(std::size_t from, std::size_t oldLength);
  void placeCursor();
  void hideCursor();

  TextScreen& screen_;
  Keyboard& keyboard_;

  // The line being edited.
  Text line_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  Text pending_;
  Position enterAt_;
  // Keys are the bytes of a redirected standard input (fixed at start()).
  bool redirected_ = false;
  // Its layout: the first row starts at startColumn_, every further row at
  // column 1. rows_ holds the screen row of each; scrolling the text area
  // moves them up (a row scrolled off the top is no longer drawn).
  int startColumn_ = 1;
  std::vector<int> rows_;
};

}  // namespace crform
