#include "platform/terminal/terminal_renderer.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace crform::platform {
namespace {

constexpr int kRows = ScreenGrid::rows;
constexpr int kColumns = ScreenGrid::columns;

// The text-mode colour numbers 0-7 (black, blue, green, cyan, red, magenta,
// brown, light grey) as ANSI colour numbers.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes whose glyph is empty: their foreground, bold and blink cannot be
// seen, only their background.
bool showsBlank(std::uint8_t c) {
  return c == 0x00 || c == 0x20 || c == 0xFF;
}

bool looksSame(const Cell& a, const Cell& b) {
  if (showsBlank(a.character) && showsBlank(b.character)) return a.background == b.background;
  return a == b;
}

void wrapInto(std::vector<std::string>& lines, const std::string& text, int width) {
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end + 1;
    while (static_cast<int>(word.size()) > width) {  // a word longer than the line
      if (!line.empty()) lines.push_back(std::exchange(line, {}));
      lines.push_back(word.substr(0, static_cast<std::size_t>(width)));
      word.erase(0, static_cast<std::size_t>(width));
    }
    if (line.empty()) {
      line = word;
    } else if (static_cast<int>(line.size() + 1 + word.size()) <= width) {
      line += ' ' + word;
    } else {
      lines.push_back(std::exchange(line, word));
    }
  }
  if (!line.empty()) lines.push_back(line);
}

}  // namespace

TerminalRenderer::TerminalRenderer(TerminalCapabilities caps, GlyphSet glyphs)
    : caps_(std::move(caps)), cursorAddressing_(caps_.cursorAddress), glyphs_(std::move(glyphs)) {
  deriveAttributes();
}

void TerminalRenderer::deriveAttributes() {
  blinks_ = !caps_.blink.empty();
  setsBackground_ = hasColour(caps_) && !caps_.background.empty();
  for (int colour = 0; colour < 16; ++colour) {
    Attributes& a = foregroundAttributes_[static_cast<std::size_t>(colour)];
    a = Attributes{};
    const bool bright = colour >= 8;
    if (!hasColour(caps_)) {
      a.bold = bright && !caps_.bold.empty();
      continue;
    }
    a.foreground = kAnsiColour[colour & 7];
    if (bright) {
      if (caps_.colours >= 16) {
        a.foreground += 8;
      } else {
        a.bold = !caps_.bold.empty();
      }
    }
  }
}

void TerminalRenderer::setCapabilities(TerminalCapabilities caps) {
  // The answers change the cursor and the key mode; what else differs
  // (another terminal's entry) may send the cells in other bytes.
  TerminalCapabilities cellsPart = caps;
  cellsPart.name = caps_.name;
  cellsPart.hideCursor = caps_.hideCursor;
  cellsPart.showCursor = caps_.showCursor;
  cellsPart.veryVisibleCursor = caps_.veryVisibleCursor;
  cellsPart.setCursorStyle = caps_.setCursorStyle;
  cellsPart.ownCursorStyle = caps_.ownCursorStyle;
  cellsPart.keyModeOn = caps_.keyModeOn;
  cellsPart.keyModeOff = caps_.keyModeOff;
  cellsPart.keypadTransmit = caps_.keypadTransmit;
  cellsPart.keypadLocal = caps_.keypadLocal;
  const bool sameCells = cellsPart == caps_;
  caps_ = std::move(caps);
  if (sameCells) return;
  // The cells would go out in other bytes: sent again in full, from
  // attributes reset, with colours filled in afresh.
  cursorAddressing_ = CursorAddressing(caps_.cursorAddress);
  foregrounds_ = {};
  backgrounds_ = {};
  deriveAttributes();
  attributes_.reset();
  invalidate();
}

bool TerminalRenderer::hasColour(const TerminalCapabilities& caps) {
  return caps.colours >= 8 && !caps.foreground.empty();
}

inline TerminalRenderer::Attributes TerminalRenderer::attributesFor(const Cell& cell) const {
  Attributes a = foregroundAttributes_[static_cast<std::size_t>(cell.foreground & 15)];
  a.blink = cell.blink && blinks_;
  if (setsBackground_) a.background = kAnsiColour[cell.background & 7];
  return a;
}

void TerminalRenderer::resetAttributes(std::string& out) {
  lineDrawing(out, false);
  out += caps_.exitAttributes;
  attributes_ = Attributes{};
}

void TerminalRenderer::setAttributes(std::string& out, const Attributes& want) {
  if (!attributes_ || (attributes_->bold && !want.bold) || (attributes_->blink && !want.blink)) {
    resetAttributes(out);
  }
  Attributes& current = *attributes_;
  if (want.bold && !current.bold) {
    out += caps_.bold;
    current.bold = true;
  }
  if (want.blink && !current.blink) {
    out += caps_.blink;
    current.blink = true;
  }
  if (want.foreground >= 0 && want.foreground != current.foreground) {
    out += foregrounds_.get(caps_.foreground, want.foreground);
    current.foreground = want.foreground;
  }
  if (want.background >= 0 && want.background != current.background) {
    out += backgrounds_.get(caps_.background, want.background);
    current.background = want.background;
  }
}

void TerminalRenderer::moveTo(std::string& out, int row, int column) {
  if (row == row_ && column == column_) return;
  // One cell back on the same row (the cell under the cursor after a typed
  // character): cub1, one byte where cup takes seven or more.
  if (row == row_ && column == column_ - 1 && column_ <= kColumns && !caps_.cursorLeft.empty()) {
    out += caps_.cursorLeft;
  } else {
    cursorAddressing_.append(out, row - 1, column - 1);
  }
  row_ = row;
  column_ = column;
}

void TerminalRenderer::lineDrawing(std::string& out, bool on) {
  if (on == lineDrawingOn_) return;
  if (on && !lineDrawingEnabled_) {
    out += caps_.enableLineDrawing;
    lineDrawingEnabled_ = true;
  }
  out += on ? caps_.enterLineDrawing : caps_.exitLineDrawing;
  lineDrawingOn_ = on;
}

void TerminalRenderer::putGlyph(std::string& out, std::uint8_t byte) {
  const GlyphSet::Glyph& g = glyphs_[byte];
  lineDrawing(out, g.lineDrawing);
  out += g.bytes;
}

void TerminalRenderer::drawCells(std::string& out, const Frame& frame, TerminalSize size) {
  const bool full = !valid_;
  if (full) {
    resetAttributes(out);
    out += caps_.clearScreen;
    row_ = caps_.clearScreen.empty() ? 0 : 1;
    column_ = caps_.clearScreen.empty() ? 0 : 1;
  }
  // Writing the bottom-right cell of a terminal that has automatic margins
  // but wraps at once (no xenl) would scroll the whole screen up.
  const bool cornerScrolls =
      caps_.autoMargins && !caps_.newlineGlitch && size.rows == kRows && size.columns == kColumns;
  const bool canGuardCorner = !caps_.autoMarginsOff.empty() && !caps_.autoMarginsOn.empty();
  // The cell under a shown cursor has its own attributes, blank or not: many
  // terminals draw the cursor in the foreground of its cell, and that is the
  // colour the next typed character takes, as on the PC.
  const std::size_t cursorCell =
      frame.shape == CursorShape::hidden
          ? exact_.size()
          : ScreenGrid::cellIndex(frame.cursor.row, std::min(frame.cursor.column, kColumns));
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const std::size_t i = ScreenGrid::cellIndex(r, c);
      const Cell& cell = frame.cells[i];
      const bool underCursor = i == cursorCell;
      if (!full && looksSame(shown_[i], cell) && (!underCursor || exact_[i])) continue;
      const bool corner = cornerScrolls && r == kRows && c == kColumns;
      if (corner && !canGuardCorner) continue;
      moveTo(out, r, c);
      const Attributes own = attributesFor(cell);
      Attributes want = own;
      if (showsBlank(cell.character) && attributes_ && !underCursor) {
        // A blank keeps whatever foreground is set; only its background shows.
        want = *attributes_;
        want.background = own.background;
      }
      if (attributes_ != want) setAttributes(out, want);  // most cells: nothing to send
      exact_[i] = *attributes_ == own;
      if (corner) out += caps_.autoMarginsOff;
      putGlyph(out, cell.character);
      if (corner) out += caps_.autoMarginsOn;
      shown_[i] = cell;
      column_ = c + 1;
      // In the last column the terminal's cursor waits to wrap: where it
      // goes next depends on the terminal, so address the next cell anew.
      if (c == size.columns) row_ = column_ = 0;
    }
  }
  valid_ = true;
}

std::vector<std::string> TerminalRenderer::tooSmallMessage(TerminalSize size) {
  std::vector<std::string> lines;
  wrapInto(lines, "crform needs a terminal of at least 80 columns and 25 rows.", size.columns);
  wrapInto(lines,
           "This one has " + std::to_string(size.columns) + " columns and " +
               std::to_string(size.rows) + " rows.",
           size.columns);
  wrapInto(lines, "Please make it larger; the screen comes back at once.", size.columns);
  return lines;
}

void TerminalRenderer::drawMessage(std::string& out, TerminalSize size) {
  resetAttributes(out);
  hideCursor(out);
  out += caps_.clearScreen;
  const std::vector<std::string> lines = tooSmallMessage(size);
  for (int i = 0; i < static_cast<int>(lines.size()) && i < size.rows; ++i) {
    cursorAddressing_.append(out, i, 0);
    out += lines[static_cast<std::size_t>(i)];
  }
  row_ = column_ = 0;
  messageShownFor_ = size;
}

namespace {

// The DECSCUSR style of a shape: steady underline, steady block (the nearest
// a terminal offers to a half block), or the terminal's own.
int cursorStyleFor(CursorShape shape, int own) {
  switch (shape) {
    case CursorShape::underline: return 4;
    case CursorShape::halfBlock: return 2;
    case CursorShape::normal:
    case CursorShape::hidden: return own;
  }
  return own;
}

}  // namespace

void TerminalRenderer::hideCursor(std::string& out) {
  if (shape_ == CursorShape::hidden || caps_.hideCursor.empty()) return;
  out += caps_.hideCursor;
  shape_ = CursorShape::hidden;
  if (caps_.hideCursor != "\x1b[?25l") cnormOwed_ = true;  // the Linux console's CSI ? 1 c
}

void TerminalRenderer::setCursor(std::string& out, const Frame& frame) {
  const CursorShape want = frame.shape;
  if (want == CursorShape::hidden) return;  // hidden before the cells were drawn
  moveTo(out, frame.cursor.row, std::min(frame.cursor.column, kColumns));
  if (shape_ == want) return;
  out += cursorShown();
  cnormOwed_ = false;
  shape_ = want;
  if (!caps_.setCursorStyle.empty()) {
    // The normal cursor is the terminal's own, sent only where another
    // style was.
    const bool own = want == CursorShape::normal;
    if (!own || styleOwed_) {
      out += withParameters(caps_.setCursorStyle, cursorStyleFor(want, caps_.ownCursorStyle));
      styleOwed_ = !own;
    }
  } else if (caps_.isLinuxConsole() && want != CursorShape::normal) {
    // The console's underline and lower-half cursors.
    out += want == CursorShape::underline ? "\x1b[?2c" : "\x1b[?4c";
    cnormOwed_ = true;
  } else if (want == CursorShape::halfBlock && !caps_.veryVisibleCursor.empty()) {
    out += caps_.veryVisibleCursor;
    cnormOwed_ = true;
  }
}

std::string TerminalRenderer::render(const Frame& frame, TerminalSize size) {
  std::string out;
  if (size != size_) {
    size_ = size;
    valid_ = false;
  }
  fits_ = fitsScreen(size);
  if (!fits_) {
    if (messageShownFor_ != size) drawMessage(out, size);
    valid_ = false;
    return out;
  }
  messageShownFor_.reset();
  // Hide the cursor before drawing, show it only once everything is in place.
  if (frame.shape == CursorShape::hidden) hideCursor(out);
  drawCells(out, frame, size);
  setCursor(out, frame);
  return out;
}

// cnorm where it is owed; otherwise only its CSI ? 25 h, so that showing the
// cursor changes nothing else of it.
std::string TerminalRenderer::cursorShown() const {
  static constexpr std::string_view kVisible = "\x1b[?25h";
  if (cnormOwed_ || caps_.showCursor.find(kVisible) == std::string::npos) return caps_.showCursor;
  return std::string(kVisible);
}

// The start of a line of the terminal's own: sgr0 is in force, so the
// erase leaves the rest of the screen in the terminal's own colours, not the
// form's black (on a light terminal the user's cursor would not show on it,
// nor on the rows the shell writes next). Where the cursor stands at column
// 1 of a row that shows nothing, from that row; anywhere else from the next
// one (CR LF: on the terminal's bottom row it scrolls, as the shell's next
// line would). What is erased holds nothing the program shows at its end:
// its output stops at the cursor. Without ed only that row is erased.
// Nothing where nothing was drawn.
std::string TerminalRenderer::freshLine() const {
  const bool known = row_ >= 1 && row_ <= kRows && column_ >= 1;
  if (!known && !messageShownFor_) return {};
  std::string s;
  bool blankRow = valid_ && known && column_ == 1;
  for (int c = 1; blankRow && c <= kColumns; ++c) {
    blankRow = showsBlank(shown_[ScreenGrid::cellIndex(row_, c)].character);
  }
  if (!blankRow) s += "\r\n";
  if (!caps_.clearToEndOfScreen.empty()) {
    s += caps_.clearToEndOfScreen;
  } else if (!caps_.clearToEndOfLine.empty()) {
    s += caps_.clearToEndOfLine;
  } else if (!caps_.eraseCharacters.empty()) {
    s += withParameters(caps_.eraseCharacters, kColumns);
  } else {
    // Blanks, short of the last column where writing it would wrap at once.
    const bool wrapsAtOnce = caps_.autoMargins && !caps_.newlineGlitch && caps_.autowrapOff.empty();
    s.append(static_cast<std::size_t>(wrapsAtOnce ? kColumns - 1 : kColumns), ' ');
    s += '\r';
  }
  return s;
}

std::string TerminalRenderer::restoreSequence() const {
  std::string s;
  if (glyphs_.usesLineDrawing()) s += caps_.exitLineDrawing;
  s += caps_.exitAttributes;
  s += freshLine();
  s += caps_.keypadLocal;
  s += caps_.autowrapOn;
  s += cursorShown();
  if (styleOwed_) s += withParameters(caps_.setCursorStyle, caps_.ownCursorStyle);
  s += caps_.keyModeOff;
  return s;
}

}  // namespace crform::platform
