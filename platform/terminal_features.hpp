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
// the variables the emulators set tells what each is known to take, and
// where the terminal is not known its key modes are asked for.

#include <string>

namespace crform::platform {

// The variables that tell terminals apart. Multiplexers come first: the
// variables of the emulator they were started in leak into their panes.
struct TerminalEnvironment {
  std::string term;           // TERM
  std::string tmux;           // TMUX: inside a tmux pane
  std::string screen;         // STY: inside a GNU screen window
  std::string xtermVersion;   // XTERM_VERSION: set by xterm itself
  std::string vteVersion;     // VTE_VERSION: VTE-based terminals, as a number (6003 is 0.60.3)
  std::string kittyWindow;    // KITTY_WINDOW_ID
  std::string termProgram;    // TERM_PROGRAM (WezTerm sets it)

  static TerminalEnvironment fromProcess();
};

// How a terminal is asked for keys that tell Ctrl-H from Backspace, Ctrl-Enter
// from Enter and Alt with a letter from an accented letter.
enum class KeyReporting {
  none,             // it has no such mode: nothing is sent, nothing asked
  modifyOtherKeys,  // xterm's CSI > 4 ; 2 m
  kitty,            // the kitty keyboard protocol's disambiguation, CSI > 1 u
  ask,              // not known: the terminal is asked at start
};

struct TerminalFeatures {
  const char* name = "unknown";  // for messages and tests
  bool cursorStyle = false;      // takes DECSCUSR (CSI n SP q) even where terminfo has no Ss
  KeyReporting keys = KeyReporting::ask;
};

TerminalFeatures knownFeatures(const TerminalEnvironment& env);

}  // namespace crform::platform
