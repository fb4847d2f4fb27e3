#pragma once
// What the program asks of the terminal at start and gives back at the end
// beyond the screen: the key mode that tells apart keys a PC keyboard tells
// apart and a plain terminal does not, and the cursor style to put back.
//
// A plain xterm sends 0x08 for both Ctrl-H and Ctrl-Backspace, CR for
// Ctrl-Enter and "á" for Alt-A; in a key mode they arrive as their own
// sequences, which the key decoder reads (terminal_keys.hpp).
//
// What goes to the terminal:
//   CSI > 4 ; 2 m    xterm's modifyOtherKeys at level 2 (level 1 leaves
//                    Ctrl-H as 0x08, the very key in question); tmux takes
//                    it as the request for its extended keys
//   CSI > 4 m        off again: back to the terminal's own setting (xterm's
//                    modifyOtherKeys resource)
//   CSI > 1 u        the kitty keyboard protocol, pushed with the flag
//                    "disambiguate escape codes"
//   CSI < u          popped again, which restores what was in force before
//
// And, once at start, where something is to be found out:
//   CSI ? u, CSI ? 4 m
//                    where the terminal is not known (terminal_features.hpp):
//                    the kitty protocol's flags (answer CSI ? flags u) and
//                    xterm's modifyOtherKeys level (answer CSI > 4 ; n m)
//   DCS $ q SP q ST  where the cursor style is set (DECSCUSR): which style
//                    the terminal has now (DECRQSS, answer DCS 1 $ r n SP q
//                    ST), so that exactly that goes back at the end
//   CSI c            then the primary device attributes, which every
//                    terminal answers: once that answer is in, the others
//                    have come or never will
// Answers that come after the wait are dropped by the key decoder.
//
// The display puts the off bytes into the session's restore sequence, so the
// key mode goes off on every way out, the crash path included; the on bytes
// are the session's start sequence, sent again when the program goes on
// after a stop.

#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal_features.hpp"

namespace crform::platform {

class TerminalSession;

std::string_view keyModeOn(KeyMode mode);
std::string_view keyModeOff(KeyMode mode);

// True where the key mode sends Ctrl-H as a sequence of its own, so that a
// 0x08 from the terminal (other than its erase byte) is Ctrl-Backspace.
bool tellsCtrlH(KeyMode mode);

// What the terminal said at start.
struct TerminalAnswers {
  KeyMode keyMode = KeyMode::none;
  std::optional<int> cursorStyle;  // DECSCUSR value in force, where it said
  std::string typedAhead;          // keys typed while the answers were awaited
};

// Reads the answers to the start query as they come. Bytes that are no
// answer (keys typed meanwhile) are kept, in order, for the key decoder.
class StartQuery {
 public:
  // What to ask: the key modes, the cursor style. Asks nothing when neither.
  StartQuery(bool askKeys, bool askCursorStyle);

  std::string request() const;

  // Bytes from the terminal.
  void feed(std::string_view bytes);
  // The device attributes are in: nothing more will be answered.
  bool complete() const { return complete_; }
  // What the answers so far tell; the kitty protocol is preferred where the
  // terminal offers both key modes.
  TerminalAnswers answers() const;

 private:
  void scan();

  bool askKeys_, askCursorStyle_;
  std::string pending_;
  std::string typed_;
  bool kitty_ = false;
  bool modifyOtherKeys_ = false;
  std::optional<int> cursorStyle_;
  bool complete_ = false;
};

// Asks a session in raw mode what is not known of its terminal: the key mode
// where features.keys is not known, the cursor style where usesCursorStyle.
// Waits at most timeoutMs for the answers, less when a stop is requested.
// Switches nothing on: the display does that once the off bytes are in the
// restore sequence.
TerminalAnswers askTerminal(TerminalSession& session, const TerminalFeatures& features,
                            bool usesCursorStyle, int timeoutMs = 200);

}  // namespace crform::platform
