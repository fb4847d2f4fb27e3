#pragma once
// What a terminal is known to do beyond what its terminfo entry says.
//
// Many emulators call themselves xterm-256color, and the entries of those
// that have their own name often lack the cursor style (Ss): rxvt-unicode
// takes DECSCUSR from 9.21, mlterm and VTE take it, and so do tmux and
// screen, which pass it on to the terminal they run in. Whether a terminal
// reports keys unambiguously on request (xterm's modifyOtherKeys, the kitty
// keyboard protocol) is in no terminfo entry at all. So, as tmux keeps its
// table of terminal features, a small table keyed on TERM prefixes and on
// the variables the emulators set tells what each is known to take; where
// the terminal is not known, it is asked (terminal_modes.hpp).

#include <optional>
#include <string>

namespace crform::platform {

// The variables that tell terminals apart. Multiplexers come first: the
// variables of the emulator they were started in leak into their panes.
struct TerminalEnvironment {
  std::string term;          // TERM
  std::string tmux;          // TMUX: inside a tmux pane
  std::string screen;        // STY: inside a GNU screen window
  std::string xtermVersion;  // XTERM_VERSION: set by xterm itself
  std::string vteVersion;    // VTE_VERSION: VTE-based terminals
  std::string kittyWindow;   // KITTY_WINDOW_ID
  std::string termProgram;   // TERM_PROGRAM (WezTerm sets it)

  static TerminalEnvironment fromProcess();
};

// How a terminal reports the keys that a plain terminal sends alike (Ctrl-H
// and Ctrl-Backspace, Enter and Ctrl-Enter, Alt with a letter and an
// accented letter), once it is asked to (terminal_modes.hpp has the bytes).
enum class KeyMode {
  none,  // no such mode: the plain bytes
  // xterm's modifyOtherKeys at level 2: every key with Ctrl or Alt as
  // CSI 27 ; m ; c ~, Ctrl-H among them; Ctrl-Backspace stays 0x08.
  modifyOtherKeys,
  // tmux's extended keys, asked for with the same bytes: tmux sends what it
  // can tell from its own terminal as CSI c ; m u (Ctrl-Enter, say), the
  // rest as that terminal sent it (Ctrl-H and Ctrl-Backspace both 0x08 in
  // xterm). tmux does so only with its option extended-keys on.
  tmuxExtendedKeys,
  // The kitty keyboard protocol's disambiguation: every key with Ctrl or
  // Alt as CSI c ; m u, Ctrl-Backspace as CSI 127 ; 5 u.
  kitty,
};

struct TerminalFeatures {
  // Takes DECSCUSR (CSI n SP q) even where terminfo has no Ss.
  bool cursorStyle = false;
  // The DECSCUSR value that gives the terminal's own cursor back where the
  // terminal does not say which it has: 0 where that means the user's
  // setting; xterm and rxvt-unicode take 0 as a blinking block, while their
  // own cursor is a steady block (2, xterm's Se).
  int ownCursorStyle = 0;
  // The key mode the terminal takes; none known: it is asked.
  std::optional<KeyMode> keys;
};

TerminalFeatures knownFeatures(const TerminalEnvironment& env);

}  // namespace crform::platform
