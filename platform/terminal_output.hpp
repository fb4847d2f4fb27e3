#pragma once
// The screen model on a real terminal, driven by terminfo.
//
// Only ncursesw's terminfo layer is used (setupterm, tigetstr, tigetnum,
// tigetflag, tiparm); the renderer below is our own. The curses screen layer
// (initscr/newterm, refresh, endwin) switches to the alternate screen and
// clears it, and takes the screen back when the program ends; this program
// draws on the normal screen and leaves its last frame visible. It also keeps
// its own 80x25 model already, so a second virtual screen would only repeat it.
//
// What goes to the terminal, by terminfo capability:
//   cup              cursor moves (only where the next changed cell is not
//                    already under the cursor)
//   clear            before a full redraw (first frame, a new size, a resize)
//   sgr0, bold, blink, setaf, setab
//                    colours: the sixteen text-mode colours as ANSI colours
//                    (blue 1 -> 4, cyan 3 -> 6, red 4 -> 1, brown 6 -> 3),
//                    the bright half as setaf 8-15 where colors >= 16, as
//                    bold with setaf 0-7 otherwise; blink where the terminal
//                    has it; the background always set, so the screen is
//                    black on a light terminal too
//   smacs, rmacs, enacs, acsc
//                    line drawing, only without a UTF-8 locale
//   rmam, smam       around the bottom-right cell on a terminal that scrolls
//                    when it is written (am without xenl)
//   civis, cnorm, cvvis, Ss, Se
//                    the cursor: hidden; the line editor's underline and half
//                    block as DECSCUSR 4 (steady underline) and 2 (steady
//                    block, the nearest a terminal offers to a half block)
//                    through Ss, reset with Se; the Linux console has no Ss
//                    but its own cursor sizes (CSI ? 2 c, CSI ? 4 c); other
//                    terminals show their own cursor (cvvis for the half block)
//   bel              the bell
// Padding ($<n>) is dropped: the delays are for hardware terminals on slow
// serial lines.
//
// Glyphs: under a UTF-8 locale the 256 code page 437 glyphs as Unicode.
// Otherwise each glyph the locale's character set has, then line drawing
// through acsc for the box characters, shades, blocks and a few symbols,
// then a close ASCII stand-in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/display.hpp"
#include "console/text_screen.hpp"
#include "platform/terminal_session.hpp"

namespace crform::platform {

// The capabilities the renderer uses, as strings with padding removed.
struct TerminalCapabilities {
  std::string name;
  int colours = 0;             // colors
  int rows = 0, columns = 0;   // lines, cols (used when the terminal does not say)
  bool autoMargins = false;    // am
  bool newlineGlitch = false;  // xenl
  std::string cursorAddress;   // cup (parameterised)
  std::string clearScreen;     // clear
  std::string exitAttributes;  // sgr0
  std::string bold, blink;
  std::string foreground, background;                                // setaf, setab (parameterised)
  std::string hideCursor, showCursor, veryVisibleCursor;             // civis, cnorm, cvvis
  std::string setCursorStyle, resetCursorStyle;                      // Ss (parameterised), Se
  std::string bell;                                                  // bel
  std::string enterLineDrawing, exitLineDrawing, enableLineDrawing;  // smacs, rmacs, enacs
  std::string lineDrawingMap;                                        // acsc
  std::string autoMarginsOff, autoMarginsOn;                         // rmam, smam

  // The terminfo entry of this name (the TERM variable when null); nothing
  // when there is no such entry.
  static std::optional<TerminalCapabilities> fromTerminfo(const char* name);
  // Plain ANSI sequences with eight colours, for a TERM that terminfo does
  // not know (or one that cannot address the cursor).
  static TerminalCapabilities ansi();
  // The entry for TERM, or ansi() when there is none usable.
  static TerminalCapabilities forTerminal();

  bool isLinuxConsole() const;
};

// How each of the 256 bytes goes to the terminal.
class GlyphSet {
 public:
  struct Glyph {
    std::string bytes;  // in the line-drawing set when lineDrawing
    bool lineDrawing = false;
  };

  // The code page 437 glyphs as UTF-8.
  static GlyphSet unicode();
  // No UTF-8: line drawing where the terminal has it, else ASCII stand-ins.
  static GlyphSet fallback(const TerminalCapabilities& caps);
  // From the current locale (LC_CTYPE): UTF-8 when its character set is
  // UTF-8; otherwise what the character set has, then fallback().
  static GlyphSet forLocale(const TerminalCapabilities& caps);

  const Glyph& operator[](std::uint8_t byte) const { return glyphs_[byte]; }
  bool usesLineDrawing() const;

  // The ASCII stand-in for a byte.
  static char standIn(std::uint8_t byte);

 private:
  std::array<Glyph, 256> glyphs_{};
};

// What a display shows: a copy of the cells, the cursor and its shape.
struct Frame {
  std::array<Cell, TextScreen::rows * TextScreen::columns> cells{};
  Position cursor{};
  CursorShape shape = CursorShape::hidden;

  static Frame of(const TextScreen& screen);
  const Cell& at(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * TextScreen::columns + (column - 1))];
  }
};

// Turns frames into terminal bytes, remembering what the terminal shows so
// that the next frame sends only the cells that changed.
class TerminalRenderer {
 public:
  TerminalRenderer(TerminalCapabilities caps, GlyphSet glyphs);

  // The bytes that make a terminal of this size show the frame. A terminal
  // smaller than 80x25 gets a message asking for a larger one instead; once
  // it is large enough, the whole screen is drawn again.
  std::string render(const Frame& frame, TerminalSize size);

  // The next frame is drawn in full (the terminal's content is unknown).
  void invalidate() {
    valid_ = false;
    messageShownFor_.reset();
  }

  // True when the last size given was large enough for the screen.
  bool fits() const { return fits_; }

  // Attributes off, the terminal's own cursor back: written when the
  // terminal is given back, on every way out.
  std::string restoreSequence() const;

  std::string bellSequence() const { return caps_.bell.empty() ? "\a" : caps_.bell; }

  static bool fitsScreen(TerminalSize size) {
    return size.rows >= TextScreen::rows && size.columns >= TextScreen::columns;
  }

 private:
  struct Attributes {
    bool bold = false, blink = false;
    int foreground = -1, background = -1;  // terminal colour numbers; -1 unknown
    friend bool operator==(const Attributes&, const Attributes&) = default;
  };

  Attributes attributesFor(const Cell& cell) const;
  void resetAttributes(std::string& out);
  void setAttributes(std::string& out, const Attributes& want);
  void moveTo(std::string& out, int row, int column);
  void putGlyph(std::string& out, std::uint8_t byte);
  void lineDrawing(std::string& out, bool on);
  void drawCells(std::string& out, const Frame& frame, TerminalSize size);
  void drawMessage(std::string& out, TerminalSize size);
  void setCursor(std::string& out, const Frame& frame);

  TerminalCapabilities caps_;
  GlyphSet glyphs_;
  std::array<Cell, TextScreen::rows * TextScreen::columns> shown_{};
  bool valid_ = false;
  bool fits_ = true;
  TerminalSize size_{};
  std::optional<TerminalSize> messageShownFor_;
  int row_ = 0, column_ = 0;  // the terminal's cursor; 0 when not known
  std::optional<Attributes> attributes_;
  bool lineDrawingOn_ = false;
  bool lineDrawingEnabled_ = false;
  std::optional<CursorShape> shape_;
  bool cursorStyleChanged_ = false;  // Ss was sent, so Se is owed
};

// What a key source needs of the display while it waits.
class TerminalView {
 public:
  virtual ~TerminalView() = default;
  // Draws the last frame again in full (after a resize).
  virtual void redraw() = 0;
  // False while the terminal is too small to show the screen.
  virtual bool showsScreen() const = 0;
};

// The Display on the session's terminal: one write per frame.
class TerminalDisplay : public Display, public TerminalView {
 public:
  TerminalDisplay(TerminalSession& session, TerminalCapabilities caps, GlyphSet glyphs);

  void show(const TextScreen& screen) override;
  void bell() override;
  void redraw() override;
  bool showsScreen() const override { return renderer_.fits(); }

  // Bytes written to the terminal so far.
  std::uint64_t bytesSent() const { return bytesSent_; }

 private:
  TerminalSize currentSize() const;
  void send(const std::string& bytes);

  TerminalSession& session_;
  TerminalCapabilities caps_;
  TerminalRenderer renderer_;
  std::optional<Frame> last_;
  std::string restore_;
  std::uint64_t bytesSent_ = 0;
};

}  // namespace crform::platform
