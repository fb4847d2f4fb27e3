#pragma once
// The terminal's key modes: asking it for keys that a PC keyboard tells
// apart and a plain terminal does not. A plain xterm sends 0x08 for both
// Ctrl-H and Ctrl-Backspace, CR for Ctrl-Enter and "á" for Alt-A; in one of
// these modes they arrive as their own sequences, which the key decoder reads
// (terminal_keys.hpp).
//
// What goes to the terminal:
//   CSI > 4 ; 2 m    xterm's modifyOtherKeys at level 2: every key with Ctrl
//                    or Alt as CSI 27 ; m ; c ~ (level 1 leaves Ctrl-H as
//                    0x08, the very key in question); tmux takes it and
//                    sends the keys on as CSI c ; m u
//   CSI > 4 ; 0 m, CSI > 4 m
//                    off again: level 0, then back to the terminal's own
//                    setting (xterm's modifyOtherKeys resource); terminals
//                    that know only the first stop there
//   CSI > 1 u        the kitty keyboard protocol, pushed with the flag
//                    "disambiguate escape codes" (Ctrl and Alt keys as
//                    CSI c ; m u, Esc as CSI 27 u)
//   CSI < u          popped again, which restores what was in force before
//   CSI ? u, CSI ? 4 m, CSI c
//                    the query where the terminal is not known: the kitty
//                    flags (answer CSI ? flags u), xterm's modifyOtherKeys
//                    level (answer CSI > 4 ; n m), then the primary device
//                    attributes, which every terminal answers, so the first
//                    two have been answered once it is in (or never will)
//
// The off bytes are part of the session's restore sequence, so the modes go
// off on every way out, the crash path included; the on bytes are sent again
// when the program continues after a stop.

#include <string>
#include <string_view>

#include "platform/terminal_features.hpp"

namespace crform::platform {

class TerminalSession;

struct KeyModes {
  bool modifyOtherKeys = false;
  bool kitty = false;

  std::string onSequence() const;
  std::string offSequence() const;

  friend bool operator==(const KeyModes&, const KeyModes&) = default;
};

// The key modes a known terminal takes without being asked.
KeyModes keyModesFor(KeyReporting reporting);

// Reads the answers to the query as they come. Bytes that are no answer
// (keys typed meanwhile) are kept, in order, for the key decoder.
class KeyModeQuery {
 public:
  static std::string_view request();

  // Bytes from the terminal.
  void feed(std::string_view bytes);
  // The device attributes are in: nothing more will be answered.
  bool answered() const { return answered_; }
  // What the answers so far offer; kitty is preferred where both are.
  KeyModes modes() const;
  // The bytes that were no answer, with an unfinished sequence at the end
  // (once the wait is over it is no answer either).
  std::string typed() const { return typed_ + pending_; }

 private:
  void scan();

  std::string pending_;
  std::string typed_;
  bool kitty_ = false;
  bool modifyOtherKeys_ = false;
  bool answered_ = false;
};

// What settleKeyModes found: the modes to switch on, and the keys typed
// while it waited for an answer.
struct SettledKeyModes {
  KeyModes modes;
  std::string typedAhead;
};

// The key modes for a session in raw mode: a known terminal's at once, an
// unknown one's by the query, waiting at most timeoutMs for the answer (a
// late answer is dropped by the key decoder). Switches nothing on: the
// display does that once their off bytes are in the restore sequence.
SettledKeyModes settleKeyModes(TerminalSession& session, const TerminalFeatures& features,
                               int timeoutMs = 150);

}  // namespace crform::platform
