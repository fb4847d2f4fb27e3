#pragma once
// What a terminal can do, read from its terminfo entry; what the terminal
// is known to take beyond its entry is added by its profile
// (terminal_profile.hpp), which the renderer and the restore read it from.
//
// Only ncursesw's terminfo layer is used (setupterm, tigetstr, tigetnum,
// tigetflag, tiparm); everything here is copied out of the entry, so no
// entry stays loaded. Padding ($<n>) is dropped: the delays are for hardware
// terminals on slow serial lines.

#include <optional>
#include <string>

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
  std::string foreground, background;                     // setaf, setab (parameterised)
  std::string hideCursor, showCursor, veryVisibleCursor;  // civis, cnorm, cvvis
  std::string setCursorStyle;                             // Ss (parameterised)
  // The Ss value that gives the terminal's cursor back as the user had it
  // (what the terminal said at start, or what it is known to take). Se is
  // not taken for it: xterm's entry makes that a steady block, whatever the
  // user had.
  int ownCursorStyle = 0;
  // The key mode's bytes (in no terminfo entry): on when the terminal is
  // taken, off with the rest of the restore.
  std::string keyModeOn, keyModeOff;
  // smkx, rmkx: the keypad-transmit mode, in which the keys send the
  // strings the entry lists for them (st sends CSI 4 h for Insert and
  // CSI P for Delete without it).
  std::string keypadTransmit, keypadLocal;
  // Autowrap off for the whole run and on again when the terminal is given
  // back, for a line whose client wraps as soon as the last column is
  // written (ansiBbs); empty where terminfo guards the bottom-right cell
  // with rmam and smam instead.
  std::string autowrapOff, autowrapOn;
  // ech (parameterised): erases cells with the attributes in force; cub1.
  std::string eraseCharacters, cursorLeft;
  // The renderer's moves besides cup: cr, cuf1, cuu1, cud1 (often a line
  // feed, which the line may turn into CR LF, so it is taken as a move only
  // from the first column), cuf, cub, cuu, cud (parameterised), home, hpa and
  // vpa (parameterised, counted from 0).
  std::string carriageReturn, cursorRight, cursorUp, cursorDown;
  std::string parmRight, parmLeft, parmUp, parmDown;
  std::string home, columnAddress, rowAddress;
  // el, ed: erase from the cursor to the end of its row, of the screen. With
  // bce the erased cells take the background in force; without it the
  // terminal's own.
  std::string clearToEndOfLine, clearToEndOfScreen;
  bool backColourErase = false;  // bce
  // Whether the erased cells take the foreground and attributes in force
  // too, as a PC's attribute byte does (a BBS client): then an erased blank
  // can count as sent with its own colours.
  bool eraseTakesAttributes = false;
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
  // A BBS caller's ANSI-BBS client (SyncTERM's CTerm and its kind), with
  // no terminfo entry: CUP (and its short forms), CUF, CUB, CUU, CUD, CR,
  // LF, BS, ED 2 and EL filling with the attributes in force, SGR 0, 1, 5, 30-37 and 40-47 (eight
  // colours, the bright half as bold), the cursor hidden and shown (CSI ? 25 l / h), BEL. No cursor
  // style, no key mode. CTerm moves
  // to the next line as soon as the last column is written (am without
  // xenl), so writing row 25 column 80 would scroll the whole screen: the
  // line runs with autowrap off (CSI ? 7 l, sent as the terminal is taken)
  // and gets it back (CSI ? 7 h) in the restore.
  static TerminalCapabilities ansiBbs();

  bool isLinuxConsole() const;

  friend bool operator==(const TerminalCapabilities&, const TerminalCapabilities&) = default;
};

// A parameterised capability with its parameters filled in; empty when the
// capability is.
std::string withParameters(const std::string& capability, int a);
std::string withParameters(const std::string& capability, int a, int b);

// A cup capability, filled in as withParameters does it (row and column
// counted from 0) and appended to a frame's bytes. Where cup is the plain
// ANSI form CSI %i row ; column H, as in nearly every entry in use
// (xterm's, tmux's, screen's, the Linux console's, vt100's once its padding
// is dropped), the numbers are written here directly; any other form goes
// through tiparm.
class CursorAddressing {
 public:
  explicit CursorAddressing(std::string capability);

  void append(std::string& out, int row, int column) const;
  // As append(), but in the plain ANSI form with the parameters that are 1
  // left out (CSI H, CSI row H), as ECMA-48 lets them be; the row is always
  // written before a column (qodem draws CSI ; column H as text).
  void appendShortest(std::string& out, int row, int column) const;
  // Whether append() writes the plain ANSI form itself.
  bool direct() const { return direct_; }

 private:
  std::string capability_;
  bool direct_ = false;
};

// A capability of one parameter (cuf, cub, cuu, cud, hpa, vpa), filled in
// as withParameters does it; the plain ANSI forms CSI %p1%d F and
// CSI %i%p1%d F are written here directly, a 1 left out (the default of
// each of them).
class SequenceWithParameter {
 public:
  SequenceWithParameter() = default;
  explicit SequenceWithParameter(std::string capability);

  bool empty() const { return capability_.empty(); }
  void append(std::string& out, int n) const;

 private:
  std::string capability_;
  char final_ = 0;  // the plain form's final byte; 0 for any other form
  int offset_ = 0;  // 1 with %i
};

}  // namespace crform::platform
