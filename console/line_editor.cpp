#include "console/line_editor.hpp"

#include <algorithm>

#include "console/key.hpp"
#include "console/keyboard.hpp"
#include "console/program_end.hpp"

namespace crform {

namespace {

enum class Action : std::uint8_t {
  typeCharacter,
  enter,
  backspace,
  del,
  left,
  right,
  home,
  end,
  wordLeft,
  wordRight,
  deleteToEnd,
  deleteLine,
  tab,
  toggleInsert,
  toggleKeyLabels,
  nothingElse,  // Ctrl-Enter: only its effect on insert mode
  userBreak,
  bell,
  ignore,
};

// What a key does to insert mode before it acts.
enum class InsertEffect : std::uint8_t { off, kept, toggled };

struct KeyRule {
  Action action;
  InsertEffect insert;
};

struct KeyRow {
  Key key;
  KeyRule rule;
};

using A = Action;
using I = InsertEffect;
using namespace scan;

constexpr Key code(std::uint8_t c) {
  return Key::character(c);
}
constexpr Key ext(std::uint8_t s) {
  return Key::extended(s);
}

// The editing keys, each with the control code that does the same. A
// character code not listed is typed into the line; an extended key not
// listed rings the bell (isBellScanCode) or does nothing.
// clang-format off
constexpr KeyRow kKeyRules[] = {
    // key                 action                  insert mode
    {code(13),            {A::enter,           I::off}},      // Enter, Ctrl-M
    {code(8),             {A::backspace,       I::kept}},     // Backspace, Ctrl-H
    {ext(del),            {A::del,             I::kept}},
    {ext(left),           {A::left,            I::off}},
    {code(29),            {A::left,            I::off}},      // Ctrl-]
    {ext(right),          {A::right,           I::off}},
    {code(28),            {A::right,           I::off}},      // Ctrl-backslash
    {ext(home),           {A::home,            I::off}},
    {code(11),            {A::home,            I::off}},      // Ctrl-K
    {ext(end),            {A::end,             I::off}},
    {code(14),            {A::end,             I::off}},      // Ctrl-N
    {ext(ctrlLeft),       {A::wordLeft,        I::off}},
    {code(2),             {A::wordLeft,        I::off}},      // Ctrl-B
    {ext(ctrlRight),      {A::wordRight,       I::off}},
    {code(6),             {A::wordRight,       I::off}},      // Ctrl-F
    {ext(ctrlEnd),        {A::deleteToEnd,     I::off}},
    {code(5),             {A::deleteToEnd,     I::off}},      // Ctrl-E
    {code(27),            {A::deleteLine,      I::off}},      // Esc
    {code(21),            {A::deleteLine,      I::off}},      // Ctrl-U
    {code(9),             {A::tab,             I::kept}},     // Tab, Ctrl-I
    {ext(insert),         {A::toggleInsert,    I::toggled}},
    {code(18),            {A::toggleInsert,    I::toggled}},  // Ctrl-R
    {code(20),            {A::toggleKeyLabels, I::kept}},     // Ctrl-T
    {code(10),            {A::nothingElse,     I::off}},      // Ctrl-Enter, Ctrl-J
    {code(3),             {A::userBreak,       I::off}},      // Ctrl-C
    {Key::ctrlBreak(),    {A::userBreak,       I::off}},
    // Keys that only ring the bell.
    {ext(up),             {A::bell,            I::kept}},
    {ext(down),           {A::bell,            I::kept}},
    {ext(pageUp),         {A::bell,            I::kept}},
    {ext(pageDown),       {A::bell,            I::kept}},
    {ext(ctrlHome),       {A::bell,            I::kept}},
    {ext(ctrlPageUp),     {A::bell,            I::kept}},
    {ext(ctrlPageDown),   {A::bell,            I::kept}},
    {ext(shiftTab),       {A::bell,            I::kept}},
    {ext(ctrl2),          {A::bell,            I::kept}},
    {ext(ctrlPrtSc),      {A::bell,            I::kept}},
    {code(7),             {A::bell,            I::kept}},     // Ctrl-G
    {code(12),            {A::bell,            I::kept}},     // Ctrl-L
    {code(30),            {A::bell,            I::kept}},
    {code(31),            {A::bell,            I::kept}},
    // Ctrl-Z, and the byte 26 of a redirected standard input: the end mark
    // of a text file. Stored in an answer it would end up in the record
    // file, where the next append starts writing over it; so it is refused.
    {code(26),            {A::bell,            I::kept}},
    // Never part of a line.
    {code(0),             {A::ignore,          I::kept}},
};
// clang-format on

// The families of extended keys that only ring the bell: Alt with a letter
// or a top-row key, and the function keys with Shift, Ctrl or Alt.
bool isBellScanCode(std::uint8_t s) {
  return (s >= altQ && s <= altP) || (s >= altA && s <= altL) || (s >= altZ && s <= altM) ||
         (s >= alt1 && s <= altEquals) || (s >= shiftF1 && s <= altF10) ||
         (s >= shiftF11 && s <= altF12);
}

// Only Alt and the numeric keypad type 253 on a keyboard; in a redirected
// standard input it is a byte like any other.
KeyRule ruleFor(const Key& key, bool redirectedInput) {
  if (key.typedAsGlyph) {
    // A control code typed as its glyph is a character: entered where the
    // code typed with Ctrl is entered, refused with the bell where the code
    // would act (Enter, Backspace, Esc, Tab, ...) or ring it.
    const KeyRule asCode = ruleFor(Key::character(key.code), redirectedInput);
    return {asCode.action == A::typeCharacter ? A::typeCharacter : A::bell, I::kept};
  }
  for (const KeyRow& row : kKeyRules)
    if (row.key == key) return row.rule;
  if (key.isExtended()) return {isBellScanCode(key.code) ? A::bell : A::ignore, I::kept};
  if (key.code == 253 && !redirectedInput) return {A::ignore, I::kept};
  return {A::typeCharacter, I::kept};
}

bool isWordCharacter(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

LineEditor::LineEditor(TextScreen& screen, Keyboard& keyboard)
    : screen_(screen), keyboard_(keyboard) {}

EditedLine LineEditor::editLine() {
  start();
  for (;;) {
    // Characters typed ahead wait in the pending block while more keys are
    // already there; the block goes into the line before the editor waits.
    // A redirected standard input always has more bytes to give, so there
    // the block is placed only when full or before any other key.
    bool keyReady = false;
    if (!pending_.empty() && !redirected_) {
      keyReady = keyboard_.keyWaiting();
      if (!keyReady) placeTypedAhead();
    }
    // With a key already waiting there is no wait to show the cursor for.
    if (!keyReady) showCursor();
    const std::optional<Key> key = keyboard_.nextKey();
    if (!key) {
      endOfInput();
      fatalError(ErrorNumber::inputPastEndOfFile);
    }
    switch (handleKey(*key)) {
      case KeyResult::editing: break;
      case KeyResult::entered: return enteredLine();
      case KeyResult::userBreak: crform::userBreak();  // "*Break*" behind the text
    }
  }
}

void LineEditor::start() {
  line_.clear();
  cursor_ = 0;
  insert_ = false;
  pending_.clear();
  redirected_ = keyboard_.fromRedirectedInput();
  // A prompt that ended in column 80 leaves the cursor pending behind it; the
  // line then starts on the next row.
  Position start = screen_.cursor();
  if (start.column > TextScreen::columns) {
    screen_.placeCursor({start.row, TextScreen::columns});
    screen_.advanceLine();
    start = screen_.cursor();
    screen_.putCell(start.row, start.column, ' ');
  }
  startColumn_ = start.column;
  rows_.assign(1, start.row);
  screen_.placeCursor(start);
  enterAt_ = start;
}

LineEditor::KeyResult LineEditor::handleKey(const Key& key) {
  const KeyRule rule = ruleFor(key, redirected_);
  if (rule.action == Action::typeCharacter) {
    // Nothing changes on the screen until the block is placed, which
    // hides the cursor first.
    if (pending_.size() == blockSize) placeTypedAhead();
    pending_ += static_cast<char>(key.code);
    return KeyResult::editing;
  }

  hideCursor();
  placeTypedAhead();
  if (rule.insert == InsertEffect::off) insert_ = false;
  if (rule.insert == InsertEffect::toggled) insert_ = !insert_;

  switch (rule.action) {
    case Action::typeCharacter: break;
    case Action::enter:
      placeCursor();
      enterAt_ = screen_.cursor();
      return KeyResult::entered;
    case Action::backspace:
      if (line_.empty()) break;
      if (cursor_ == 0) {
        erase(0, 1);  // at the start it takes the character under the cursor
      } else {
        --cursor_;
        erase(cursor_, 1);
      }
      break;
    case Action::del:
      if (cursor_ < line_.size()) erase(cursor_, 1);
      break;
    case Action::left:
      if (cursor_ > 0) moveTo(cursor_ - 1);
      break;
    case Action::right:
      if (cursor_ < line_.size()) {
        moveTo(cursor_ + 1);
      } else {
        place(" ", false);  // at the end a space is typed
      }
      break;
    case Action::home: moveTo(0); break;
    case Action::end: moveTo(line_.size()); break;
    case Action::wordLeft: wordLeft(); break;
    case Action::wordRight: wordRight(); break;
    case Action::deleteToEnd: erase(cursor_, line_.size() - cursor_); break;
    case Action::deleteLine:
      cursor_ = 0;
      erase(0, line_.size());
      break;
    case Action::tab:
      // Tab stops count line positions, not screen columns.
      place(Text(8 - cursor_ % 8, ' '), false);
      break;
    case Action::toggleKeyLabels: screen_.setKeyLabels(!screen_.keyLabelsShown()); break;
    case Action::userBreak:
      // The break report goes behind the typed text.
      moveTo(line_.size());
      return KeyResult::userBreak;
    case Action::bell: screen_.ringBell(); break;
    case Action::toggleInsert:
    case Action::nothingElse:
    case Action::ignore: break;
  }
  return KeyResult::editing;
}

void LineEditor::placeTypedAhead() {
  if (pending_.empty()) return;
  hideCursor();
  const Text block = std::move(pending_);
  pending_.clear();
  // Each typed character is a key of its own, so a block that runs into the
  // limit keeps the characters that fit, as typing them one by one would.
  place(block, true);
}

void LineEditor::endOfInput() {
  hideCursor();
  placeTypedAhead();
  moveTo(line_.size());
}

void LineEditor::place(std::string_view chars, bool partial) {
  const std::size_t room = insert_ ? maxLength - line_.size() : maxLength - cursor_;
  std::size_t n = chars.size();
  if (n > room) n = partial ? room : 0;
  if (n > 0) {
    const std::size_t oldLength = line_.size();
    if (insert_) {
      line_.insert(cursor_, chars.substr(0, n));
    } else {
      line_.replace(cursor_, std::min(n, line_.size() - cursor_), chars.substr(0, n));
    }
    redraw(cursor_, oldLength);
    cursor_ += n;
    placeCursor();
  }
  if (n < chars.size()) screen_.ringBell();
}

void LineEditor::erase(std::size_t at, std::size_t count) {
  if (count == 0) return;
  const std::size_t oldLength = line_.size();
  line_.erase(at, count);
  redraw(at, oldLength);
  placeCursor();
}

void LineEditor::moveTo(std::size_t position) {
  cursor_ = position;
  placeCursor();
}

// Back over separators, then over the word: onto the word's first character.
void LineEditor::wordLeft() {
  std::size_t p = cursor_;
  while (p > 0 && !isWordCharacter(static_cast<std::uint8_t>(line_[p - 1]))) --p;
  while (p > 0 && isWordCharacter(static_cast<std::uint8_t>(line_[p - 1]))) --p;
  moveTo(p);
}

// Over the rest of this word, then over separators: onto the next word.
void LineEditor::wordRight() {
  std::size_t p = cursor_;
  while (p < line_.size() && isWordCharacter(static_cast<std::uint8_t>(line_[p]))) ++p;
  while (p < line_.size() && !isWordCharacter(static_cast<std::uint8_t>(line_[p]))) ++p;
  moveTo(p);
}

Position LineEditor::cellOf(std::size_t position) {
  const int index = startColumn_ - 1 + static_cast<int>(position);
  const auto row = static_cast<std::size_t>(index / TextScreen::columns);
  while (rows_.size() <= row) addRow();
  return {rows_[row], index % TextScreen::columns + 1};
}

// The line reaches a row further down: a line end from its last row, which
// scrolls the text area when that row is the bottom one.
void LineEditor::addRow() {
  const int last = rows_.back();
  screen_.placeCursor({last, TextScreen::columns});
  screen_.advanceLine();
  if (last >= TextScreen::textRows) {
    for (int& r : rows_) {
      if (r <= TextScreen::textRows) --r;
    }
  }
  rows_.push_back(screen_.cursor().row);
}

void LineEditor::showCell(std::size_t position, std::uint8_t c) {
  const Position cell = cellOf(position);
  if (cell.row >= 1) screen_.putCell(cell.row, cell.column, c);
}

// Rewrites the line from `from` on and blanks the cells that a shorter line
// no longer covers. Cells beyond the line stay as they are.
void LineEditor::redraw(std::size_t from, std::size_t oldLength) {
  for (std::size_t p = from; p < line_.size(); ++p) {
    showCell(p, static_cast<std::uint8_t>(line_[p]));
  }
  for (std::size_t p = std::max(from, line_.size()); p < oldLength; ++p) showCell(p, ' ');
}

// Puts the screen cursor on the cursor position. The cursor never rests in
// the pending column: past column 80 it is on column 1 of the next row, and
// reaching a new row that way shows the character there (a space at the end).
void LineEditor::placeCursor() {
  const std::size_t rowsBefore = rows_.size();
  const Position cell = cellOf(cursor_);
  if (rows_.size() != rowsBefore && cell.row >= 1) {
    screen_.putCell(cell.row, cell.column,
                    cursor_ < line_.size() ? static_cast<std::uint8_t>(line_[cursor_]) : ' ');
  }
  screen_.placeCursor(cell);
}

void LineEditor::showCursor() {
  screen_.setCursorShape(insert_ ? CursorShape::halfBlock : CursorShape::underline);
}

void LineEditor::hideCursor() {
  screen_.setCursorShape(CursorShape::hidden);
}

}  // namespace crform
