#include "platform/terminal_output.hpp"

#include <langinfo.h>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/cp437.hpp"

// term.h defines every capability name as a macro; these three would clash
// with names used here.
#include <term.h>
#undef columns
#undef lines
#undef bell

namespace crform::platform {
namespace {

constexpr int kRows = TextScreen::rows;
constexpr int kColumns = TextScreen::columns;

// The text-mode colour numbers 0-7 (black, blue, green, cyan, red, magenta,
// brown, light grey) as ANSI colour numbers.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Drops terminfo padding, "$<5>" or "$<2*/>".
std::string withoutPadding(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      const std::size_t close = s.find('>', i + 2);
      if (close != std::string_view::npos) {
        const std::string_view inside = s.substr(i + 2, close - i - 2);
        if (!inside.empty() &&
            inside.find_first_not_of("0123456789.*/") == std::string_view::npos) {
          i = close;
          continue;
        }
      }
    }
    out += s[i];
  }
  return out;
}

std::string stringCap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return withoutPadding(s);
}

std::string format(const std::string& pattern, int a) {
  if (pattern.empty()) return {};
  const char* s = tiparm(pattern.c_str(), a);
  return s ? std::string(s) : std::string();
}

std::string format(const std::string& pattern, int a, int b) {
  if (pattern.empty()) return {};
  const char* s = tiparm(pattern.c_str(), a, b);
  return s ? std::string(s) : std::string();
}

// Code page 437 bytes that the VT100 line-drawing set can show, by its
// character (the acsc names). Double and mixed lines fall back to the single
// line of the same shape.
struct LineDrawing {
  char vt100;
  std::string_view bytes;
};
constexpr LineDrawing kLineDrawing[] = {
    {'q', "\xC4\xCD"},          // horizontal
    {'x', "\xB3\xBA"},          // vertical
    {'l', "\xDA\xC9\xD5\xD6"},  // upper left corner
    {'k', "\xBF\xBB\xB8\xB7"},  // upper right corner
    {'m', "\xC0\xC8\xD4\xD3"},  // lower left corner
    {'j', "\xD9\xBC\xBE\xBD"},  // lower right corner
    {'t', "\xC3\xCC\xC6\xC7"},  // tee pointing right
    {'u', "\xB4\xB9\xB5\xB6"},  // tee pointing left
    {'w', "\xC2\xCB\xD1\xD2"},  // tee pointing down
    {'v', "\xC1\xCA\xCF\xD0"},  // tee pointing up
    {'n', "\xC5\xCE\xD8\xD7"},  // crossing
    {'a', "\xB0\xB1\xB2"},      // shades as the checkerboard
    {'0', "\xDB"},              // solid block
    {'`', "\x04"},              // diamond
    {'~', "\x07\xF9\xFA"},      // bullet
    {'f', "\xF8"},              // degree
    {'g', "\xF1"},              // plus/minus
    {'y', "\xF3"},              // less or equal
    {'z', "\xF2"},              // greater or equal
    {'{', "\xE3"},              // pi
    {'}', "\x9C"},              // pound sterling
    {'+', "\x10\x1A"},          // arrow pointing right
    {',', "\x11\x1B"},          // arrow pointing left
    {'-', "\x18\x1E"},          // arrow pointing up
    {'.', "\x19\x1F"},          // arrow pointing down
};

// Close ASCII stand-ins, sixteen bytes a row; 0x20-0x7E stand for themselves.
constexpr std::string_view kStandIns[16] = {
    " oOv****#o#o+dd*",  // 0x00 smileys, suits, bullets, notes
    "><|!PS_|^v><L-^v",  // 0x10 triangles, arrows
    "",
    "",
    "",
    "",
    "",
    "",
    "CueaaaaceeeiiiAA",  // 0x80 accented letters
    "EaAooouuyOUcLYPf",  // 0x90
    "aiounNao?--%%!<>",  // 0xA0
    "###|++++++|+++++",  // 0xB0 shades, box drawing
    "++++-++++++++=++",  // 0xC0
    "+++++++++++#####",  // 0xD0 box drawing, blocks
    "aBGpSsutFOOd8fen",  // 0xE0 Greek letters, maths
    "=+><.'/~o..vn2# ",  // 0xF0
};

// Bytes whose glyph is empty: their foreground, bold and blink cannot be
// seen, only their background.
bool showsBlank(std::uint8_t c) {
  return c == 0x00 || c == 0x20 || c == 0xFF;
}

bool looksSame(const Cell& a, const Cell& b) {
  if (showsBlank(a.character) && showsBlank(b.character)) return a.background == b.background;
  return a == b;
}

bool isUtf8Codeset(const char* codeset) {
  std::string c;
  for (const char* p = codeset; p && *p; ++p) {
    if (*p != '-' && *p != '_')
      c += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return c == "utf8";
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

// ---------------------------------------------------------------------------
// Capabilities

std::optional<TerminalCapabilities> TerminalCapabilities::fromTerminfo(const char* name) {
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(name, -1, &status) != 0) {
    set_curterm(previous);
    return std::nullopt;
  }
  TerminalCapabilities c;
  const char* term = name ? name : std::getenv("TERM");
  c.name = term ? term : "";
  c.colours = std::max(0, tigetnum("colors"));
  c.rows = std::max(0, tigetnum("lines"));
  c.columns = std::max(0, tigetnum("cols"));
  c.autoMargins = tigetflag("am") > 0;
  c.newlineGlitch = tigetflag("xenl") > 0;
  c.cursorAddress = stringCap("cup");
  c.clearScreen = stringCap("clear");
  c.exitAttributes = stringCap("sgr0");
  c.bold = stringCap("bold");
  c.blink = stringCap("blink");
  c.foreground = stringCap("setaf");
  c.background = stringCap("setab");
  c.hideCursor = stringCap("civis");
  c.showCursor = stringCap("cnorm");
  c.veryVisibleCursor = stringCap("cvvis");
  c.setCursorStyle = stringCap("Ss");
  c.resetCursorStyle = stringCap("Se");
  c.bell = stringCap("bel");
  c.enterLineDrawing = stringCap("smacs");
  c.exitLineDrawing = stringCap("rmacs");
  c.enableLineDrawing = stringCap("enacs");
  c.lineDrawingMap = stringCap("acsc");
  c.autoMarginsOff = stringCap("rmam");
  c.autoMarginsOn = stringCap("smam");
  // Everything is copied out; tiparm() needs no loaded entry.
  TERMINAL* mine = set_curterm(previous);
  if (mine != nullptr && mine != previous) del_curterm(mine);
  return c;
}

TerminalCapabilities TerminalCapabilities::ansi() {
  TerminalCapabilities c;
  c.name = "ansi (built in)";
  c.colours = 8;
  c.autoMargins = true;
  c.newlineGlitch = true;
  c.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
  c.clearScreen = "\x1b[H\x1b[2J";
  c.exitAttributes = "\x1b[m";
  c.bold = "\x1b[1m";
  c.blink = "\x1b[5m";
  c.foreground = "\x1b[3%p1%dm";
  c.background = "\x1b[4%p1%dm";
  c.hideCursor = "\x1b[?25l";
  c.showCursor = "\x1b[?25h";
  c.bell = "\a";
  return c;
}

TerminalCapabilities TerminalCapabilities::forTerminal() {
  if (auto c = fromTerminfo(nullptr); c && !c->cursorAddress.empty()) return *c;
  return ansi();
}

bool TerminalCapabilities::isLinuxConsole() const {
  return name == "linux" || name.rfind("linux-", 0) == 0;
}

// ---------------------------------------------------------------------------
// Glyphs

char GlyphSet::standIn(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
  if (byte == 0x7F) return '^';  // the house
  return kStandIns[byte >> 4][byte & 15];
}

GlyphSet GlyphSet::unicode() {
  GlyphSet set;
  for (int b = 0; b < 256; ++b) {
    set.glyphs_[static_cast<std::size_t>(b)].bytes =
        cp437::utf8(cp437::toUnicode(static_cast<std::uint8_t>(b)));
  }
  return set;
}

GlyphSet GlyphSet::fallback(const TerminalCapabilities& caps) {
  std::unordered_map<char, char> acs;
  const std::string& map = caps.lineDrawingMap;
  for (std::size_t i = 0; i + 1 < map.size(); i += 2) acs[map[i]] = map[i + 1];
  const bool canDraw = !caps.enterLineDrawing.empty() && !caps.exitLineDrawing.empty();

  GlyphSet set;
  for (int b = 0; b < 256; ++b) {
    set.glyphs_[static_cast<std::size_t>(b)].bytes =
        std::string(1, standIn(static_cast<std::uint8_t>(b)));
  }
  if (!canDraw) return set;
  for (const LineDrawing& entry : kLineDrawing) {
    const auto found = acs.find(entry.vt100);
    if (found == acs.end()) continue;
    for (char b : entry.bytes) {
      set.glyphs_[static_cast<unsigned char>(b)] = {std::string(1, found->second), true};
    }
  }
  return set;
}

GlyphSet GlyphSet::forLocale(const TerminalCapabilities& caps) {
  const GlyphSet fallbackSet = fallback(caps);
  const bool utf8 = isUtf8Codeset(nl_langinfo(CODESET));
  GlyphSet set = utf8 ? unicode() : fallbackSet;
  for (int b = 1; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    const auto cp = static_cast<wchar_t>(cp437::toUnicode(static_cast<std::uint8_t>(b)));
    const bool oneCell = ::wcwidth(cp) == 1;
    if (utf8) {
      // A glyph that this locale thinks is not one cell wide would shift the
      // rest of its row.
      if (!oneCell)
        set.glyphs_[static_cast<std::size_t>(b)] = fallbackSet[static_cast<std::uint8_t>(b)];
      continue;
    }
    // Another character set: use its own character where it has one.
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(buf, cp, &state);
    if (!oneCell || n == static_cast<std::size_t>(-1) || n == 0) continue;
    set.glyphs_[static_cast<std::size_t>(b)] = {std::string(buf, n), false};
  }
  return set;
}

bool GlyphSet::usesLineDrawing() const {
  return std::any_of(glyphs_.begin(), glyphs_.end(), [](const Glyph& g) { return g.lineDrawing; });
}

// ---------------------------------------------------------------------------
// Frames and the renderer

Frame Frame::of(const TextScreen& screen) {
  Frame f;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      f.cells[static_cast<std::size_t>((r - 1) * kColumns + (c - 1))] = screen.cell(r, c);
    }
  }
  f.cursor = screen.cursor();
  f.shape = screen.cursorShape();
  return f;
}

TerminalRenderer::TerminalRenderer(TerminalCapabilities caps, GlyphSet glyphs)
    : caps_(std::move(caps)), glyphs_(std::move(glyphs)) {}

TerminalRenderer::Attributes TerminalRenderer::attributesFor(const Cell& cell) const {
  const int colour = cell.foreground & 15;
  const bool bright = colour >= 8;
  const bool hasColour = caps_.colours >= 8 && !caps_.foreground.empty();
  Attributes a;
  a.blink = cell.blink && !caps_.blink.empty();
  if (!hasColour) {
    a.bold = bright && !caps_.bold.empty();
    return a;
  }
  a.foreground = kAnsiColour[colour & 7];
  if (bright) {
    if (caps_.colours >= 16) {
      a.foreground += 8;
    } else {
      a.bold = !caps_.bold.empty();
    }
  }
  if (!caps_.background.empty()) a.background = kAnsiColour[cell.background & 7];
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
    out += format(caps_.foreground, want.foreground);
    current.foreground = want.foreground;
  }
  if (want.background >= 0 && want.background != current.background) {
    out += format(caps_.background, want.background);
    current.background = want.background;
  }
}

void TerminalRenderer::moveTo(std::string& out, int row, int column) {
  if (row == row_ && column == column_) return;
  out += format(caps_.cursorAddress, row - 1, column - 1);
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
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const std::size_t i = static_cast<std::size_t>((r - 1) * kColumns + (c - 1));
      const Cell& cell = frame.cells[i];
      if (!full && looksSame(shown_[i], cell)) continue;
      const bool corner = cornerScrolls && r == kRows && c == kColumns;
      if (corner && !canGuardCorner) continue;
      moveTo(out, r, c);
      Attributes want = attributesFor(cell);
      if (showsBlank(cell.character) && attributes_) {
        // A blank keeps whatever foreground is set; only its background shows.
        const int background = want.background;
        want = *attributes_;
        want.background = background;
      }
      setAttributes(out, want);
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

void TerminalRenderer::drawMessage(std::string& out, TerminalSize size) {
  resetAttributes(out);
  if (shape_ != CursorShape::hidden && !caps_.hideCursor.empty()) {
    out += caps_.hideCursor;
    shape_ = CursorShape::hidden;
  }
  out += caps_.clearScreen;
  std::vector<std::string> lines;
  wrapInto(lines, "crform needs a terminal of at least 80 columns and 25 rows.", size.columns);
  wrapInto(lines,
           "This one has " + std::to_string(size.columns) + " columns and " +
               std::to_string(size.rows) + " rows.",
           size.columns);
  wrapInto(lines, "Please make it larger; the screen comes back at once.", size.columns);
  for (int i = 0; i < static_cast<int>(lines.size()) && i < size.rows; ++i) {
    out += format(caps_.cursorAddress, i, 0);
    out += lines[static_cast<std::size_t>(i)];
  }
  row_ = column_ = 0;
  messageShownFor_ = size;
}

void TerminalRenderer::setCursor(std::string& out, const Frame& frame) {
  const CursorShape want = frame.shape;
  if (want == CursorShape::hidden) return;  // hidden before the cells were drawn
  moveTo(out, frame.cursor.row, std::min(frame.cursor.column, kColumns));
  if (shape_ == want) return;
  out += caps_.showCursor;
  switch (want) {
    case CursorShape::normal:
      if (cursorStyleChanged_) {
        out += caps_.resetCursorStyle.empty() ? format(caps_.setCursorStyle, 0)
                                              : caps_.resetCursorStyle;
        cursorStyleChanged_ = false;
      }
      break;
    case CursorShape::underline:
      if (!caps_.setCursorStyle.empty()) {
        out += format(caps_.setCursorStyle, 4);  // DECSCUSR: steady underline
        cursorStyleChanged_ = true;
      } else if (caps_.isLinuxConsole()) {
        out += "\x1b[?2c";  // the console's underline cursor
      }
      break;
    case CursorShape::halfBlock:
      if (!caps_.setCursorStyle.empty()) {
        out += format(caps_.setCursorStyle, 2);  // DECSCUSR: steady block
        cursorStyleChanged_ = true;
      } else if (caps_.isLinuxConsole()) {
        out += "\x1b[?4c";  // the console's lower-half cursor
      } else {
        out += caps_.veryVisibleCursor;
      }
      break;
    case CursorShape::hidden:
      break;
  }
  shape_ = want;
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
  if (frame.shape == CursorShape::hidden && shape_ != CursorShape::hidden &&
      !caps_.hideCursor.empty()) {
    out += caps_.hideCursor;
    shape_ = CursorShape::hidden;
  }
  drawCells(out, frame, size);
  setCursor(out, frame);
  return out;
}

std::string TerminalRenderer::restoreSequence() const {
  std::string s;
  if (glyphs_.usesLineDrawing()) s += caps_.exitLineDrawing;
  s += caps_.exitAttributes;
  s += caps_.showCursor;
  if (cursorStyleChanged_) {
    s += caps_.resetCursorStyle.empty() ? format(caps_.setCursorStyle, 0) : caps_.resetCursorStyle;
  }
  return s;
}

// ---------------------------------------------------------------------------
// The display

TerminalDisplay::TerminalDisplay(TerminalSession& session, TerminalCapabilities caps,
                                 GlyphSet glyphs)
    : session_(session), caps_(caps), renderer_(std::move(caps), std::move(glyphs)) {
  restore_ = renderer_.restoreSequence();
  session_.setRestoreSequence(restore_);
}

TerminalSize TerminalDisplay::currentSize() const {
  TerminalSize size = session_.size();
  if (size.rows <= 0 || size.columns <= 0) size = {caps_.rows, caps_.columns};
  if (size.rows <= 0 || size.columns <= 0) size = {kRows, kColumns};
  return size;
}

void TerminalDisplay::show(const TextScreen& screen) {
  last_ = Frame::of(screen);
  send(renderer_.render(*last_, currentSize()));
}

void TerminalDisplay::redraw() {
  if (!last_) return;  // nothing drawn yet: the terminal is as the program found it
  renderer_.invalidate();
  send(renderer_.render(*last_, currentSize()));
}

void TerminalDisplay::bell() {
  send(renderer_.bellSequence());
}

void TerminalDisplay::send(const std::string& bytes) {
  if (bytes.empty()) return;
  session_.write(bytes);
  bytesSent_ += bytes.size();
  std::string restore = renderer_.restoreSequence();
  if (restore != restore_) {
    restore_ = std::move(restore);
    session_.setRestoreSequence(restore_);
  }
}

}  // namespace crform::platform
