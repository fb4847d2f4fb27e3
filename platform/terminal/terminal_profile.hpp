#pragma once
// What the terminal is: the one place that decides what the program sends
// to it (the capabilities the renderer and the restore sequence read, the
// glyphs) and how its keys are read (the key decoder's options, the key
// mode). The local run asks for it with one call, openLocalTerminal().
//
// The local terminal is known from its terminfo entry, a table of what
// terminals are known to take beyond their entry, and the answers to the
// start query for what the table leaves open. Many emulators call
// themselves xterm-256color, and the entries of those that have their own
// name often lack the cursor style (Ss): rxvt-unicode takes DECSCUSR from
// 9.21, mlterm and VTE take it, and so do tmux and screen, which pass it on
// to the terminal they run in. Whether a terminal reports keys unambiguously
// on request (xterm's modifyOtherKeys, the kitty keyboard protocol) is in no
// terminfo entry at all. So, as tmux keeps its table of terminal features,
// each row of the table (keyed on TERM prefixes and on the variables the
// emulators set) names the capabilities that terminal takes, and they are
// applied over the entry in one step. An entry that is not an ANSI
// terminal's (its cup no control sequence: a VT52's) takes no row and is
// asked nothing: every row's additions and every question are ANSI
// sequences.
//
// A terminal reached another way (a line that speaks plain ANSI, with no
// terminfo entry and no start query) gets a profile of its own beside
// forLocalTerminal, built from fixed sequences: forAnsiBbs, a BBS caller's
// client, drawn by the same renderer.
//
// The key modes, by the bytes that switch them:
//   CSI > 4 ; 2 m    xterm's modifyOtherKeys at level 2 (level 1 leaves
//                    Ctrl-H as 0x08, the very key in question); tmux takes
//                    it as the request for its extended keys
//   CSI > 4 m        off again: back to the terminal's own setting (xterm's
//                    modifyOtherKeys resource)
//   CSI > 1 u        the kitty keyboard protocol, pushed with the flag
//                    "disambiguate escape codes"
//   CSI < u          popped again, which restores what was in force before
// A plain xterm sends 0x08 for both Ctrl-H and Ctrl-Backspace, CR for
// Ctrl-Enter and "á" for Alt-A; in a key mode they arrive as their own
// sequences, which the key decoder reads (terminal_keys.hpp). The display
// puts the off bytes into the session's restore sequence before the on
// bytes go out, so the key mode goes off on every way out, the crash path
// included; the on bytes are the session's start sequence, sent again when
// the program goes on after a stop.

#include <optional>
#include <string>

#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_start_query.hpp"

namespace crform::platform {

class TerminalSession;

// The variables that tell terminals apart. Multiplexers come first: the
// variables of the emulator they were started in leak into their panes.
struct TerminalEnvironment {
  std::string term;            // TERM
  std::string tmux;            // TMUX: inside a tmux pane
  std::string screen;          // STY: inside a GNU screen window
  std::string xtermVersion;    // XTERM_VERSION: set by xterm itself
  std::string vteVersion;      // VTE_VERSION: VTE-based terminals
  std::string kittyWindow;     // KITTY_WINDOW_ID
  std::string termProgram;     // TERM_PROGRAM (WezTerm sets it; VS Code's xterm.js)
  std::string konsoleVersion;  // KONSOLE_VERSION
  bool overSsh = false;        // SSH_CONNECTION or SSH_TTY: the terminal is across a link

  static TerminalEnvironment fromProcess();
};

// How a terminal reports the keys that a plain terminal sends alike (Ctrl-H
// and Ctrl-Backspace, Enter and Ctrl-Enter, Alt with a letter and an
// accented letter), once it is asked to.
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

struct TerminalProfile {
  // What the renderer and the restore sequence read: the entry with what
  // the terminal is known to take, the key mode's bytes among them.
  TerminalCapabilities caps;
  GlyphSet glyphs;
  KeyMode keyMode = KeyMode::none;
  // How its keys are read (the erase byte is the session's).
  TerminalKeyOptions keys;
  // What the table and the entry leave to the start query.
  StartQuestions questions;

  // The local terminal: its terminfo entry (plain ANSI where there is none
  // that can address the cursor), the known-terminal row for env applied
  // over it, then what the terminal answered. Without readsKeys (the keys
  // come from a redirected standard input) no key mode is taken and
  // nothing is to be asked.
  static TerminalProfile forLocalTerminal(const TerminalEnvironment& env,
                                          std::optional<TerminalCapabilities> terminfo,
                                          const TerminalAnswers& answers = {},
                                          bool readsKeys = true);

  // A BBS caller's ANSI-BBS client: the fixed sequences of
  // TerminalCapabilities::ansiBbs, code page 437 bytes as they are
  // (GlyphSet::codePage437), no key mode, nothing asked, and the cursor's
  // shape left as the client has it.
  static TerminalProfile forAnsiBbs();
};

class TerminalDisplay;
class TtyKeySource;

// What the local run needs of the local terminal: its profile as far as it
// is known before any answer, the decoder that reads the start query's
// answers (and the keys typed meanwhile), and the query on its way, where
// one was sent.
// While answers are awaited, the profile's key mode bytes are those of the
// key mode that no answer can change, or none.
struct LocalTerminal {
  TerminalProfile profile;
  TerminalKeyDecoder keys;
  std::optional<PendingAnswers> pending;
  TerminalEnvironment env;
  std::optional<TerminalCapabilities> terminfo;

  // The profile with what the terminal answered.
  TerminalProfile answered(const TerminalAnswers& answers) const {
    return TerminalProfile::forLocalTerminal(env, terminfo, answers, true);
  }
};

// The terminal on line, in raw mode where readsKeys (its keys are read),
// with its environment and terminfo entry; where readsKeys, the start query
// is sent and not waited for (its answers are awaited answersWaitMs at most).
LocalTerminal startLocalTerminal(TerminalLine& line, TerminalEnvironment env,
                                 std::optional<TerminalCapabilities> terminfo, bool readsKeys,
                                 int answersWaitMs = kStartAnswersWaitMs);

// The process's terminal on session: its environment and TERM's entry.
LocalTerminal openLocalTerminal(TerminalSession& session, bool readsKeys);

// Where terminal's answers are still to come, has keys take them as they
// arrive and display take what they decide (display's first frame is not
// drawn yet); keys must have terminal's decoder, and both must outlive the
// run. Takes the pending query out of terminal.
void settleWithAnswers(LocalTerminal& terminal, TerminalDisplay& display, TtyKeySource& keys);

}  // namespace crform::platform
