#include "platform/terminal/terminal_renderer.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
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

namespace {

// The parameters of a plain SGR sequence, CSI parameters m; nullopt for
// any other form.
std::optional<std::string_view> sgrParameters(std::string_view s) {
  if (s.size() < 4 || s[0] != '\x1b' || s[1] != '[' || s.back() != 'm') return std::nullopt;
  const std::string_view p = s.substr(2, s.size() - 3);
  if (p.find_first_not_of("0123456789;") != std::string_view::npos) return std::nullopt;
  return p;
}

// sgr0 split around its CSI m (or CSI 0 m): what comes before, with the
// CSI, and what comes after.
std::optional<std::pair<std::string, std::string>> aroundReset(const std::string& sgr0) {
  for (const std::string_view reset : {std::string_view("\x1b[m"), std::string_view("\x1b[0m")}) {
    const std::size_t at = sgr0.find(reset);
    if (at == std::string::npos) continue;
    std::string tail = sgr0.substr(at + reset.size());
    if (tail.find('\x1b') != std::string::npos) return std::nullopt;
    return std::pair{sgr0.substr(0, at + 2), std::move(tail)};
  }
  return std::nullopt;
}

void appendRepeated(std::string& out, const std::string& s, int n) {
  for (int k = 0; k < n; ++k) out += s;
}

}  // namespace

TerminalRenderer::TerminalRenderer(TerminalCapabilities caps, GlyphSet glyphs)
    : caps_(std::move(caps)), cursorAddressing_(caps_.cursorAddress), glyphs_(std::move(glyphs)) {
  deriveFromCapabilities();
}

void TerminalRenderer::deriveFromCapabilities() {
  cursorAddressing_ = CursorAddressing(caps_.cursorAddress);
  foregrounds_ = {};
  backgrounds_ = {};
  parmRight_ = SequenceWithParameter(caps_.parmRight);
  parmLeft_ = SequenceWithParameter(caps_.parmLeft);
  parmUp_ = SequenceWithParameter(caps_.parmUp);
  parmDown_ = SequenceWithParameter(caps_.parmDown);
  columnAddress_ = SequenceWithParameter(caps_.columnAddress);
  rowAddress_ = SequenceWithParameter(caps_.rowAddress);
  resetAround_ = aroundReset(caps_.exitAttributes);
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
  deriveFromCapabilities();
  shown_.pen.attributes.reset();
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
  shown_.pen.attributes = Attributes{};
}

// The bytes that take the attributes from `from` to `want`, after sgr0
// where reset: every plain SGR part joined into one sequence (with sgr0's
// own where it has the plain form), the others as they are.
std::string TerminalRenderer::attributeChange(const Attributes& from, const Attributes& want,
                                              bool reset) {
  std::string parameters, other;
  auto add = [&](const std::string& part) {
    if (const std::optional<std::string_view> p = sgrParameters(part)) {
      if (!parameters.empty()) parameters += ';';
      parameters += *p;
    } else {
      other += part;
    }
  };
  if (want.bold && !from.bold) add(caps_.bold);
  if (want.blink && !from.blink) add(caps_.blink);
  if (want.foreground >= 0 && want.foreground != from.foreground) {
    add(foregrounds_.get(caps_.foreground, want.foreground));
  }
  if (want.background >= 0 && want.background != from.background) {
    add(backgrounds_.get(caps_.background, want.background));
  }
  std::string s;
  if (reset && resetAround_ && !parameters.empty()) {
    s = resetAround_->first + "0;" + parameters + 'm' + resetAround_->second;
  } else {
    if (reset) s = caps_.exitAttributes;
    if (!parameters.empty()) s += "\x1b[" + parameters + 'm';
  }
  return s + other;
}

// The shorter of the change from the attributes in force (where nothing
// has to go off: bold and blink go off only with a reset) and a reset with
// what is wanted.
void TerminalRenderer::setAttributes(std::string& out, const Attributes& want) {
  auto merged = [&](const Attributes& from) {
    Attributes now = want;
    if (want.foreground < 0) now.foreground = from.foreground;
    if (want.background < 0) now.background = from.background;
    return now;
  };
  const Attributes reset = Attributes{};
  const std::string viaReset = attributeChange(reset, want, true);
  const std::optional<Attributes>& current = shown_.pen.attributes;
  if (current && !(current->bold && !want.bold) && !(current->blink && !want.blink)) {
    const std::string change = attributeChange(*current, want, false);
    const std::size_t resetCost =
        viaReset.size() + (shown_.pen.lineDrawingOn ? caps_.exitLineDrawing.size() : 0);
    if (change.size() <= resetCost) {
      out += change;
      shown_.pen.attributes = merged(*current);
      return;
    }
  }
  lineDrawing(out, false);
  out += viaReset;
  shown_.pen.attributes = merged(reset);
}

// Moving down from the first column by line feeds keeps the column either
// way the line takes them (as they are, or as CR LF).
bool TerminalRenderer::moveDown(std::string& out, int from, int to, int column) const {
  const int n = to - from;
  std::string best;
  bool any = false;
  auto consider = [&](std::string candidate) {
    if (!any || candidate.size() < best.size()) best = std::move(candidate);
    any = true;
  };
  if (n > 0) {
    if (!parmDown_.empty()) {
      std::string s;
      parmDown_.append(s, n);
      consider(std::move(s));
    }
    if (!caps_.cursorDown.empty() && (caps_.cursorDown != "\n" || column == 1)) {
      std::string s;
      appendRepeated(s, caps_.cursorDown, n);
      consider(std::move(s));
    }
  } else if (n < 0) {
    if (!parmUp_.empty()) {
      std::string s;
      parmUp_.append(s, -n);
      consider(std::move(s));
    }
    if (!caps_.cursorUp.empty()) {
      std::string s;
      appendRepeated(s, caps_.cursorUp, -n);
      consider(std::move(s));
    }
  } else {
    return true;
  }
  if (!rowAddress_.empty()) {
    std::string s;
    rowAddress_.append(s, to - 1);
    consider(std::move(s));
  }
  out += best;
  return any;
}

// The bytes of sending the cells from..to-1 of row again, as they are on
// the terminal, with the attributes and the character set in force; -1
// where one of them would change by it.
int TerminalRenderer::resendCost(const Frame& frame, int row, int from, int to) const {
  if (!shown_.pen.attributes || cellsUnknown_) return -1;
  const Attributes& current = *shown_.pen.attributes;
  int cost = 0;
  for (int c = from; c < to; ++c) {
    const std::size_t i = ScreenGrid::cellIndex(row, c);
    const Cell& cell = frame.cells[i];
    if (!looksSame(shown_.cells[i], cell)) return -1;
    if (cornerScrolls_ && row == kRows && c == kColumns) return -1;
    const GlyphSet::Glyph& g = glyphs_[cell.character];
    if (g.lineDrawing != shown_.pen.lineDrawingOn) return -1;
    const Attributes own = attributesFor(cell);
    const bool keepsLook = showsBlank(cell.character) && i != cursorCell_
                               ? current.background == own.background
                               : current == own;
    if (!keepsLook) return -1;
    cost += static_cast<int>(g.bytes.size());
  }
  return cost;
}

void TerminalRenderer::resend(std::string& out, const Frame& frame, int row, int from, int to) {
  for (int c = from; c < to; ++c) {
    const std::size_t i = ScreenGrid::cellIndex(row, c);
    out += glyphs_[frame.cells[i].character].bytes;
    shown_.cells[i] = frame.cells[i];
    shown_.exact[i] = *shown_.pen.attributes == attributesFor(frame.cells[i]);
  }
}

// The cheapest way there: a cursor address (in its shortest form), or
// from where the cursor is (or from column 1 after a carriage return) a
// move up or down, then one left or right, or the cells between sent
// again.
void TerminalRenderer::moveTo(std::string& out, int row, int column, const Frame& frame) {
  Shown::Pen& s = shown_.pen;
  if (!s.pending && row == s.row && column == s.column) return;
  std::string best;
  if (row == 1 && column == 1 && !caps_.home.empty()) {
    best = caps_.home;
  } else {
    cursorAddressing_.appendShortest(best, row - 1, column - 1);
  }
  std::size_t bestCost = best.empty() ? SIZE_MAX : best.size();
  int bestResend = 0;  // the chosen way sends the cells from this column again
  for (const bool viaReturn : {false, true}) {
    if (s.row < 1) break;
    std::string path;
    int from = s.column;
    if (viaReturn) {
      if (caps_.carriageReturn.empty()) continue;
      path = caps_.carriageReturn;
      from = 1;
    } else if (s.pending || s.column < 1) {
      continue;
    }
    if (!moveDown(path, s.row, row, from) || path.size() >= bestCost) continue;
    // The cheapest way along the row.
    std::string along;
    std::size_t alongCost = from == column ? 0 : SIZE_MAX;
    int resendAt = 0;
    auto consider = [&](std::string candidate, std::size_t cost, int at) {
      if (cost < alongCost) {
        along = std::move(candidate);
        alongCost = cost;
        resendAt = at;
      }
    };
    auto repeated = [&](const std::string& step, int n) {
      if (step.empty()) return;
      std::string h;
      appendRepeated(h, step, n);
      const std::size_t cost = h.size();
      consider(std::move(h), cost, 0);
    };
    auto parameterised = [&](const SequenceWithParameter& sequence, int n) {
      if (sequence.empty()) return;
      std::string h;
      sequence.append(h, n);
      const std::size_t cost = h.size();
      consider(std::move(h), cost, 0);
    };
    if (column > from) {
      parameterised(parmRight_, column - from);
      repeated(caps_.cursorRight, column - from);
      const int cost = resendCost(frame, row, from, column);
      if (cost >= 0) consider({}, static_cast<std::size_t>(cost), from);
    } else if (column < from) {
      parameterised(parmLeft_, from - column);
      repeated(caps_.cursorLeft, from - column);
    }
    if (column != from) parameterised(columnAddress_, column - 1);
    if (alongCost == SIZE_MAX || path.size() + alongCost >= bestCost) continue;
    best = path + along;
    bestCost = path.size() + alongCost;
    bestResend = resendAt;
  }
  out += best;
  if (bestResend != 0) resend(out, frame, row, bestResend, column);
  s.row = row;
  s.column = column;
  s.pending = false;
}

void TerminalRenderer::lineDrawing(std::string& out, bool on) {
  if (on == shown_.pen.lineDrawingOn) return;
  if (on && !shown_.pen.lineDrawingEnabled) {
    out += caps_.enableLineDrawing;
    shown_.pen.lineDrawingEnabled = true;
  }
  out += on ? caps_.enterLineDrawing : caps_.exitLineDrawing;
  shown_.pen.lineDrawingOn = on;
}

void TerminalRenderer::putGlyph(std::string& out, std::uint8_t byte) {
  const GlyphSet::Glyph& g = glyphs_[byte];
  lineDrawing(out, g.lineDrawing);
  out += g.bytes;
}

// Whether clear and el leave blanks that show the frame's background: the
// terminal fills with the background in force (bce), or no background is
// ever set. Only on a terminal of the screen's size, whose every cell is
// the screen's.
bool TerminalRenderer::erasesToItsBackground(TerminalSize size) const {
  return (caps_.backColourErase || !setsBackground_) && size.rows == kRows &&
         size.columns == kColumns;
}

bool TerminalRenderer::needsDrawing(const Frame& frame, std::size_t i) const {
  return cellsUnknown_ || !looksSame(shown_.cells[i], frame.cells[i]) ||
         (i == cursorCell_ && !shown_.exact[i]);
}

// The screen cleared in the attributes of its most common blank (where
// the terminal fills with them; else with its background only).
void TerminalRenderer::clearScreen(std::string& out, const Frame& frame) {
  std::array<int, 128> counts{};
  for (const Cell& cell : frame.cells) {
    if (showsBlank(cell.character)) ++counts[(cell.background & 7) * 16 + (cell.foreground & 15)];
  }
  const auto most =
      static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  const Cell blank{' ', static_cast<std::uint8_t>(most % 16), static_cast<std::uint8_t>(most / 16),
                   false};
  Attributes want = attributesFor(blank);
  if (!caps_.eraseTakesAttributes && shown_.pen.attributes) {
    const int background = want.background;
    want = *shown_.pen.attributes;
    want.background = background;
  }
  if (shown_.pen.attributes != want) setAttributes(out, want);
  out += caps_.clearScreen;
  for (std::size_t i = 0; i < frame.cells.size(); ++i) {
    shown_.cells[i] = blank;
    shown_.exact[i] =
        caps_.eraseTakesAttributes && *shown_.pen.attributes == attributesFor(frame.cells[i]);
  }
  shown_.pen.row = shown_.pen.column = 1;
  shown_.pen.pending = false;
  cellsUnknown_ = false;
}

void TerminalRenderer::eraseLine(std::string& out, const Frame& frame, int row, int column) {
  moveTo(out, row, column, frame);
  const Cell& first = frame.at(row, column);
  Attributes want;
  if (caps_.eraseTakesAttributes && cursorCell_ >= ScreenGrid::cellIndex(row, column) &&
      cursorCell_ <= ScreenGrid::cellIndex(row, kColumns)) {
    want = attributesFor(frame.cells[cursorCell_]);  // the cursor's blank comes out exact
  } else {
    want = shown_.pen.attributes.value_or(Attributes{});
    want.background = attributesFor(first).background;
  }
  if (shown_.pen.attributes != want) setAttributes(out, want);
  out += caps_.clearToEndOfLine;
  for (int c = column; c <= kColumns; ++c) {
    const std::size_t i = ScreenGrid::cellIndex(row, c);
    shown_.cells[i] = Cell{' ', 7, first.background, false};
    shown_.exact[i] =
        caps_.eraseTakesAttributes && *shown_.pen.attributes == attributesFor(frame.cells[i]);
  }
}

void TerminalRenderer::drawCell(std::string& out, const Frame& frame, TerminalSize size, int row,
                                int column) {
  const std::size_t i = ScreenGrid::cellIndex(row, column);
  const Cell& cell = frame.cells[i];
  const bool corner = cornerScrolls_ && row == kRows && column == kColumns;
  moveTo(out, row, column, frame);
  const Attributes own = attributesFor(cell);
  Attributes want = own;
  if (showsBlank(cell.character) && shown_.pen.attributes && i != cursorCell_) {
    // A blank keeps whatever foreground is set; only its background shows.
    want = *shown_.pen.attributes;
    want.background = own.background;
  }
  if (shown_.pen.attributes != want) setAttributes(out, want);  // most cells: nothing to send
  shown_.exact[i] = *shown_.pen.attributes == own;
  if (corner) out += caps_.autoMarginsOff;
  putGlyph(out, cell.character);
  if (corner) out += caps_.autoMarginsOn;
  shown_.cells[i] = cell;
  shown_.pen.column = column + 1;
  // In the last column the terminal's cursor waits to wrap (or stays, with
  // autowrap off): a carriage return still takes it to column 1 of its
  // row. A terminal that wraps at once has moved on.
  if (column == size.columns) {
    const bool wrapped = corner || (caps_.autoMargins && !caps_.newlineGlitch);
    shown_.pen.pending = !wrapped;
    shown_.pen.column = 0;
    if (wrapped) shown_.pen.row = 0;
  }
}

void TerminalRenderer::drawRow(std::string& out, const Frame& frame, TerminalSize size, int row,
                               int eraseFrom, std::size_t budget) {
  for (int c = 1; c <= kColumns && out.size() < budget; ++c) {
    if (c == eraseFrom) eraseLine(out, frame, row, c);
    const std::size_t i = ScreenGrid::cellIndex(row, c);
    if (!needsDrawing(frame, i)) continue;
    if (cornerScrolls_ && !canGuardCorner_ && row == kRows && c == kColumns) continue;
    drawCell(out, frame, size, row, c);
  }
}

// Row by row, each in the cheapest of its ways: its changed cells, or
// erased to its end from the start of a run of blanks first.
void TerminalRenderer::drawChanges(std::string& out, const Frame& frame, TerminalSize size) {
  const bool canErase = erasesToItsBackground(size) && !caps_.clearToEndOfLine.empty();
  for (int r = 1; r <= kRows; ++r) {
    std::array<bool, kColumns + 1> needed{};
    int firstNeeded = 0;
    for (int c = kColumns; c >= 1; --c) {
      needed[static_cast<std::size_t>(c)] = needsDrawing(frame, ScreenGrid::cellIndex(r, c));
      if (needed[static_cast<std::size_t>(c)]) firstNeeded = c;
    }
    if (firstNeeded == 0) continue;
    // Where an erase may start: a run of blanks on one background that
    // reaches the end of the row (at its start, at its first changed cell,
    // or where the cursor is), or one inside the row with changed cells.
    std::array<int, 8> starts{};
    std::size_t count = 0;
    auto add = [&](int c) {
      if (c < 1 || c > kColumns || count == starts.size()) return;
      if (std::find(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(count), c) ==
          starts.begin() + static_cast<std::ptrdiff_t>(count))
        starts[count++] = c;
    };
    if (canErase && !cellsUnknown_) {
      std::vector<std::pair<int, int>> middle;  // changed cells, first changed column
      for (int c = 1; c <= kColumns;) {
        const Cell& cell = frame.at(r, c);
        if (!showsBlank(cell.character)) {
          ++c;
          continue;
        }
        const int start = c;
        int changed = 0, firstChanged = 0;
        while (c <= kColumns && showsBlank(frame.at(r, c).character) &&
               frame.at(r, c).background == cell.background) {
          if (needed[static_cast<std::size_t>(c)]) {
            ++changed;
            if (firstChanged == 0) firstChanged = c;
          }
          ++c;
        }
        if (changed == 0) continue;
        if (c > kColumns) {
          add(start);
          add(firstChanged);
          if (shown_.pen.row == r && shown_.pen.column >= start &&
              shown_.pen.column <= firstChanged) {
            add(shown_.pen.column);
          }
        } else if (changed >= 3) {
          middle.emplace_back(changed, firstChanged);
        }
      }
      // Of the runs inside the row, the two with the most changed cells.
      std::sort(middle.begin(), middle.end(), std::greater<>());
      for (std::size_t k = 0; k < middle.size() && k < 2; ++k) add(middle[k].second);
    }
    if (count == 0) {
      drawRow(out, frame, size, r, 0, SIZE_MAX);
      continue;
    }
    // Each way tried from the row's state as it is (drawing a row changes
    // only its own cells and the pen), the cheapest kept.
    const auto first = static_cast<std::ptrdiff_t>(ScreenGrid::cellIndex(r, 1));
    struct RowState {
      std::array<Cell, kColumns> cells{};
      std::array<bool, kColumns> exact{};
      Shown::Pen pen;
    };
    const auto save = [&](RowState& state) {
      std::copy_n(shown_.cells.begin() + first, kColumns, state.cells.begin());
      std::copy_n(shown_.exact.begin() + first, kColumns, state.exact.begin());
      state.pen = shown_.pen;
    };
    const auto restore = [&](const RowState& state) {
      std::copy(state.cells.begin(), state.cells.end(), shown_.cells.begin() + first);
      std::copy(state.exact.begin(), state.exact.end(), shown_.exact.begin() + first);
      shown_.pen = state.pen;
    };
    RowState before, best;
    save(before);
    std::string bestBytes;
    for (std::size_t k = 0; k <= count; ++k) {
      const int from = k == 0 ? 0 : starts[k - 1];
      std::string trial;
      // A way that grows past the best so far stops there: it cannot win.
      drawRow(trial, frame, size, r, from, k == 0 ? SIZE_MAX : bestBytes.size());
      if (k == 0 || trial.size() < bestBytes.size()) {
        bestBytes = std::move(trial);
        save(best);
      }
      restore(before);
    }
    out += bestBytes;
    restore(best);
  }
}

void TerminalRenderer::drawCells(std::string& out, const Frame& frame, TerminalSize size) {
  // Writing the bottom-right cell of a terminal that has automatic margins
  // but wraps at once (no xenl) would scroll the whole screen up.
  cornerScrolls_ =
      caps_.autoMargins && !caps_.newlineGlitch && size.rows == kRows && size.columns == kColumns;
  canGuardCorner_ = !caps_.autoMarginsOff.empty() && !caps_.autoMarginsOn.empty();
  // The cell under a shown cursor has its own attributes, blank or not: many
  // terminals draw the cursor in the foreground of its cell, and that is the
  // colour the next typed character takes, as on the PC.
  cursorCell_ =
      frame.shape == CursorShape::hidden
          ? shown_.exact.size()
          : ScreenGrid::cellIndex(frame.cursor.row, std::min(frame.cursor.column, kColumns));
  const bool clears = !caps_.clearScreen.empty() && erasesToItsBackground(size);
  if (!valid_) {
    shown_.pen.attributes.reset();  // whatever the terminal was left with
    if (clears) {
      clearScreen(out, frame);
    } else {
      // Every cell drawn after the clear, whose blanks may show the
      // terminal's own background.
      resetAttributes(out);
      out += caps_.clearScreen;
      shown_.pen.row = shown_.pen.column = caps_.clearScreen.empty() ? 0 : 1;
      shown_.pen.pending = false;
      cellsUnknown_ = true;
    }
    drawChanges(out, frame, size);
    cellsUnknown_ = false;
    valid_ = true;
    return;
  }
  if (!clears) {
    drawChanges(out, frame, size);
    return;
  }
  std::string changes;
  const Shown before = shown_;
  drawChanges(changes, frame, size);
  // The screen cleared and its characters drawn, where that is shorter:
  // it costs at least the clear and a byte for each of them.
  {
    std::size_t floor = caps_.clearScreen.size();
    for (const Cell& cell : frame.cells) {
      if (floor >= changes.size()) break;
      floor += showsBlank(cell.character) ? 0 : 1;
    }
    if (floor < changes.size()) {
      const Shown afterChanges = std::exchange(shown_, before);
      std::string cleared;
      clearScreen(cleared, frame);
      drawChanges(cleared, frame, size);
      if (cleared.size() < changes.size()) {
        out += cleared;
        return;
      }
      shown_ = afterChanges;
    }
  }
  out += changes;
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
  shown_.pen.row = shown_.pen.column = 0;
  shown_.pen.pending = false;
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
  moveTo(out, frame.cursor.row, std::min(frame.cursor.column, kColumns), frame);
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
  // (A cursor waiting in the last column counts as not known.)
  const int row = shown_.pen.row, column = shown_.pen.column;
  const bool known = row >= 1 && row <= kRows && column >= 1;
  if (!known && !messageShownFor_) return {};
  std::string s;
  bool blankRow = valid_ && known && column == 1;
  for (int c = 1; blankRow && c <= kColumns; ++c) {
    blankRow = showsBlank(shown_.cells[ScreenGrid::cellIndex(row, c)].character);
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
