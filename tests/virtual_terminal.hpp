#pragma once
// A small terminal emulator for the renderer's tests: it applies the bytes
// the renderer sends to a grid, as a VT100-style terminal with ANSI colours
// would, and counts what it was asked to do (cells written, scrolls, bells,
// reports asked for, sequences it does not know). It also keeps the state
// that outlives a program: the cursor's style and blinking, the key modes.
// Tests then compare the grid with the screen model instead of pinning
// escape strings.

#include <string>
#include <string_view>
#include <vector>

namespace crform::testing {

struct TerminalCell {
  std::string glyph = " ";  // UTF-8
  int foreground = -1;      // ANSI 0-15, -1 default
  int background = -1;      // ANSI 0-7, -1 default
  bool bold = false;
  bool blink = false;
  bool written = false;  // written since the grid was made or cleared
};

struct VirtualTerminalOptions {
  int rows = 25, columns = 80;
  bool newlineGlitch = true;  // xenl: a write in the last column waits to wrap
  // How the line-drawing set of SO / ESC ( 0 shows: DEC special graphics.
  // With pcCharset, SGR 11 selects code page 437 bytes (the PC "ansi" entry).
  bool pcCharset = false;
  // A BBS client: every byte from 0x20 up is its code page 437 glyph (no
  // UTF-8), as CTerm draws them. With newlineGlitch off it also wraps as
  // CTerm does, as soon as the last column is written.
  bool codePage437 = false;
  // bce: an erase (ED, EL) fills with the pen's background; a BBS client
  // (codePage437) fills with the whole pen, as a PC's attribute byte does.
  bool backColourErase = false;
  // ED 2 also homes the cursor, as ANSI.SYS does.
  bool eraseDisplayHomes = false;
  // What it answers to CSI c: a VT220 (CTerm answers CSI = 67;84;101;114;109;...c).
  std::string deviceAttributes = "\x1b[?62;22c";
};

class VirtualTerminal {
 public:
  explicit VirtualTerminal(VirtualTerminalOptions options = {});

  void feed(std::string_view bytes);

  const TerminalCell& at(int row, int column) const;  // 1-based
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool autoWrap() const { return autoWrap_; }               // CSI ? 7 h / l
  int cursorStyle() const { return cursorStyle_; }          // last DECSCUSR value, -1 none
  int linuxCursor() const { return linuxCursor_; }          // last CSI ? n c, -1 none
  int cursorBlink() const { return cursorBlink_; }          // last CSI ? 12 h (1) or l (0), -1 none
  int modifyOtherKeys() const { return modifyOtherKeys_; }  // CSI > 4 ; n m
  // Keypad-transmit mode's parts: CSI ? 1 h / l (DECCKM), ESC = / ESC >.
  bool applicationCursorKeys() const { return applicationCursorKeys_; }
  bool applicationKeypad() const { return applicationKeypad_; }
  // The kitty keyboard protocol's flags in force (CSI > f u, CSI < u).
  int kittyFlags() const { return kittyFlags_.empty() ? 0 : kittyFlags_.back(); }
  std::string rowText(int row) const;

  int cellsWritten = 0;
  // Of those, the writes that changed how the cell looks (a blank compared
  // by its background only), and the cells erased.
  int cellsChanged = 0;
  int cellsErased = 0;
  int scrolls = 0;
  int bells = 0;
  int clears = 0;
  // Reports asked for: CSI c, CSI ? u, CSI ? 4 m, DECRQSS, CSI > q, CSI 6 n.
  int queries = 0;
  // What a terminal sends back: CSI c as deviceAttributes says, CSI 6 n with
  // the cursor's position.
  std::string replies;
  std::vector<std::string> unknown;  // sequences the emulator does not know

 private:
  void put(std::string glyph);
  // marker: the private marker (< = > ?) before the parameters, or 0.
  void csi(std::string_view params, char intermediate, char final, char marker);
  void keyMode(const std::vector<int>& p, char final, char marker, const std::string& name);
  void deviceControl(std::string_view content);
  void sgr(const std::vector<int>& params);
  void lineFeed();
  TerminalCell erased() const;
  void erase(std::size_t from, std::size_t to);
  TerminalCell& cell(int row, int column);

  VirtualTerminalOptions options_;
  std::vector<TerminalCell> cells_;
  int row_ = 1, column_ = 1;
  bool pendingWrap_ = false;
  bool autoWrap_ = true;
  TerminalCell pen_;
  char g0_ = 'B', g1_ = 'B';
  bool shifted_ = false;
  bool pcFont_ = false;
  bool cursorVisible_ = true;
  int cursorStyle_ = -1;
  int linuxCursor_ = -1;
  int cursorBlink_ = -1;
  int modifyOtherKeys_ = 0;
  bool applicationCursorKeys_ = false;
  bool applicationKeypad_ = false;
  std::vector<int> kittyFlags_;
  std::string utf8_;  // an incomplete UTF-8 sequence
};

// The glyph the DEC special graphics set shows for a character.
std::string decGraphicsGlyph(char c);

}  // namespace crform::testing
