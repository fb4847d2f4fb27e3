#include "platform/terminal/terminal_profile.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "platform/terminal/tty_key_source.hpp"

namespace crform::platform {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// DECSCUSR (CSI n SP q), as Ss, for a terminal known to take it.
constexpr std::string_view kDecscusr = "\x1b[%p1%d q";

// DECKPAM and DECKPNM, the keypad's part of smkx and rmkx.
constexpr std::string_view kKeypadApplication = "\x1b=", kKeypadNumeric = "\x1b>";

void eraseAll(std::string& s, std::string_view part) {
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at))
    s.erase(at, part.size());
}

// Each key mode by its bytes, and whether it sends Ctrl-H as a sequence of
// its own, so that a 0x08 from the terminal (other than its erase byte) is
// Ctrl-Backspace.
struct KeyModeRow {
  KeyMode mode;
  std::string_view on, off;
  bool tellsCtrlH;
};

// clang-format off
constexpr KeyModeRow kKeyModes[] = {
    {KeyMode::none,             {},           {},         false},
    {KeyMode::modifyOtherKeys,  "\x1b[>4;2m", "\x1b[>4m", true},
    {KeyMode::tmuxExtendedKeys, "\x1b[>4;2m", "\x1b[>4m", false},
    {KeyMode::kitty,            "\x1b[>1u",   "\x1b[<u",  true},
};
// clang-format on

const KeyModeRow& keyModeRow(KeyMode mode) {
  for (const KeyModeRow& row : kKeyModes)
    if (row.mode == mode) return row;
  return kKeyModes[0];
}

// How the user's own cursor shape can be given back at the end. The
// program changes the shape (the line editor's underline and block) only
// where it can: where it cannot, the shape is left alone for the whole run.
enum class CursorBack : std::uint8_t {
  // It cannot: the terminal does not say which style is in force (DECRQSS)
  // and its DECSCUSR 0 is a blinking block, not the user's setting
  // (rxvt-unicode, st), or it is a multiplexer that turns 0 into the outer
  // terminal's reset (GNU screen, which also prints a DECRQSS as text).
  leftAlone,
  // The style the terminal reports at start goes back (xterm reports the
  // user's resource, mlterm its setting). Without a report, or with 0
  // (the reset, which some take as a blinking block), it is left alone.
  reported,
  // DECSCUSR 0 is the user's own setting: it goes back, nothing is asked
  // (kitty reports 1 while nothing is set; xterm.js reports its options,
  // so writing that back would leave an override in force).
  reset,
};

// A row matches when its variable is set (not empty) and, where the row has
// a prefix, starts with it, or when the terminal's XTVERSION answer starts
// with the row's version; an answer that names a row wins over the
// variables, which other terminals started from this one inherit. Otherwise
// the first matching row wins. A terminal that matches none takes what its
// entry says and is asked the rest.
struct KnownTerminal {
  std::string TerminalEnvironment::*variable;  // the variable looked at
  std::string_view prefix;                     // empty: any value that is set
  std::string_view version;                    // its XTVERSION text's start; empty: none
  // Ss where the entry has none; empty: not known to take DECSCUSR.
  std::string_view setCursorStyle;
  CursorBack cursorBack;
  // The key mode it takes; none known: it is asked.
  std::optional<KeyMode> keyMode;
};

using Env = TerminalEnvironment;
using enum KeyMode;
using enum CursorBack;

// The sources, row by row: XTVERSION texts as xterm 379 ("XTerm(379)"),
// kitty, foot, tmux 3.3a ("tmux 3.3a"), konsole ("Konsole 22.12.3"),
// mlterm 3.9.3 and VTE 0.76 answer; WezTerm's "WezTerm <version>" and
// xterm.js's from their sources. DECSCUSR 0 as the user's setting: the
// documentation of kitty, foot, alacritty, WezTerm (default_cursor_style),
// konsole and VTE, and xterm.js's source; measured in kitty 0.26, foot 1.13,
// alacritty 0.11, konsole 22.12 and VTE 0.70 with a blinking underline set
// by the user.
// clang-format off
const KnownTerminal kKnownTerminals[] = {
    // Multiplexers first. tmux takes modifyOtherKeys as its extended keys;
    // it reports a style only from 3.4 on. GNU screen has no key mode.
    {&Env::tmux,           {},             "tmux ",     kDecscusr, reported,  tmuxExtendedKeys},
    {&Env::screen,         {},             {},          {},        leftAlone, none},
    {&Env::term,           "tmux",         {},          kDecscusr, reported,  tmuxExtendedKeys},
    {&Env::term,           "screen",       {},          {},        leftAlone, none},
    // The Linux console has its own cursor sizes (CSI ? n c), which its
    // cnorm resets, and no key mode.
    {&Env::term,           "linux",        {},          {},        reset,     none},
    // Emulators that say who they are.
    {&Env::kittyWindow,    {},             "kitty(",    kDecscusr, reset,     kitty},
    {&Env::term,           "xterm-kitty",  {},          kDecscusr, reset,     kitty},
    {&Env::term,           "foot",         "foot(",     kDecscusr, reset,     kitty},
    {&Env::xtermVersion,   {},             "XTerm(",    kDecscusr, reported,  modifyOtherKeys},
    {&Env::vteVersion,     {},             "VTE(",      kDecscusr, reset,     none},  // DECSCUSR from 0.40
    {&Env::konsoleVersion, {},             "Konsole ",  kDecscusr, reset,     std::nullopt},
    {&Env::termProgram,    "vscode",       "xterm.js(", kDecscusr, reset,     std::nullopt},
    // rxvt-unicode draws every cursor in its cursor colour (the default
    // foreground unless cursorColor is set), so on a black cell under
    // black-on-white colours it cannot be seen. The colour is left alone:
    // rxvt-unicode takes OSC 12 but neither reports the colour in force nor
    // resets it (no OSC 112), so the user's could not be given back.
    {&Env::term,           "rxvt-unicode", {},          {},        leftAlone, none},
    {&Env::term,           "rxvt",         {},          {},        leftAlone, none},
    // These take the kitty protocol where it is enabled, and say so.
    {&Env::term,           "alacritty",    {},          kDecscusr, reset,     std::nullopt},
    {&Env::termProgram,    "WezTerm",      "WezTerm ",  kDecscusr, reset,     std::nullopt},
    {&Env::term,           "wezterm",      {},          kDecscusr, reset,     std::nullopt},
    // mlterm 3.9 draws its underline in the default foreground (its block
    // in the cell's colours) and ignores OSC 12: the colour is left alone.
    {&Env::term,           "mlterm",       "mlterm(",   kDecscusr, reported,  std::nullopt},
};
// clang-format on

constexpr KnownTerminal kUnknownTerminal{nullptr, {}, {}, {}, reported, std::nullopt};

const KnownTerminal& knownTerminal(const TerminalEnvironment& env, std::string_view version) {
  if (!version.empty()) {
    for (const KnownTerminal& row : kKnownTerminals)
      if (!row.version.empty() && version.starts_with(row.version)) return row;
  }
  for (const KnownTerminal& row : kKnownTerminals) {
    const std::string& value = env.*row.variable;
    if (value.empty()) continue;
    if (row.prefix.empty() || value.starts_with(row.prefix)) return row;
  }
  return kUnknownTerminal;
}

// Whether the entry is an ANSI terminal's: its cursor addressing is a
// control sequence (CSI, in the 7-bit or the 8-bit form). One that is not
// (a VT52's Esc Y, an ADM-3A's or a Wyse's Esc =) would show the start
// query, a key mode's or DECSCUSR's bytes as text, or act on them as its
// own commands: it is sent nothing of ANSI's that its entry does not hold.
bool speaksAnsi(const TerminalCapabilities& caps) {
  return caps.cursorAddress.starts_with("\x1b[") || caps.cursorAddress.starts_with("\x9b");
}

// Whether the terminal is asked its name: unless TERM or a multiplexer's
// variable names it (neither leaks into another terminal's windows).
bool asksVersion(const KnownTerminal& row) {
  return &row == &kUnknownTerminal ||
         (row.variable != &Env::term && row.variable != &Env::tmux && row.variable != &Env::screen);
}

// The key mode the terminal said it takes; the kitty protocol is preferred
// where it offers both.
KeyMode answeredKeyMode(const TerminalAnswers& answers) {
  if (answers.kitty) return KeyMode::kitty;
  if (answers.modifyOtherKeys) return KeyMode::modifyOtherKeys;
  return KeyMode::none;
}

}  // namespace

TerminalEnvironment TerminalEnvironment::fromProcess() {
  TerminalEnvironment env;
  env.term = variable("TERM");
  env.tmux = variable("TMUX");
  env.screen = variable("STY");
  env.xtermVersion = variable("XTERM_VERSION");
  env.vteVersion = variable("VTE_VERSION");
  env.kittyWindow = variable("KITTY_WINDOW_ID");
  env.termProgram = variable("TERM_PROGRAM");
  env.konsoleVersion = variable("KONSOLE_VERSION");
  env.overSsh = !variable("SSH_CONNECTION").empty() || !variable("SSH_TTY").empty();
  return env;
}

TerminalProfile TerminalProfile::forLocalTerminal(const TerminalEnvironment& env,
                                                  std::optional<TerminalCapabilities> terminfo,
                                                  const TerminalAnswers& answers, bool readsKeys) {
  TerminalProfile p;
  p.caps = terminfo && !terminfo->cursorAddress.empty() ? std::move(*terminfo)
                                                        : TerminalCapabilities::ansi();
  // A terminal that is not ANSI takes nothing from the table: its rows add
  // ANSI sequences, and its variables may come from the emulator it was
  // started in (TERM=vt52 inside an xterm).
  const bool ansi = speaksAnsi(p.caps);
  const KnownTerminal& asked = ansi ? knownTerminal(env, {}) : kUnknownTerminal;
  const KnownTerminal& row = ansi ? knownTerminal(env, answers.version) : kUnknownTerminal;
  if (p.caps.setCursorStyle.empty()) p.caps.setCursorStyle = row.setCursorStyle;
  p.caps.ownCursorStyle = 0;
  const bool told = answers.cursorStyle.value_or(0) != 0;
  if (row.cursorBack == CursorBack::reported && told) {
    p.caps.ownCursorStyle = *answers.cursorStyle;
    // It answered for DECSCUSR, so it takes it.
    if (p.caps.setCursorStyle.empty()) p.caps.setCursorStyle = kDecscusr;
  } else if (row.cursorBack != reset) {
    // The shape stays the user's for the whole run: neither DECSCUSR nor
    // cvvis (which on xterm also sets it blinking).
    p.caps.setCursorStyle.clear();
    p.caps.veryVisibleCursor.clear();
  }
  // Only a terminal whose keys are read is asked, or switched to a key mode:
  // with the keys from standard input, its answers would wait unread for the
  // shell.
  if (readsKeys) {
    // One that is not ANSI is asked nothing.
    const bool version = ansi && asksVersion(asked);
    p.questions = {.version = version,
                   .keyMode = ansi && !asked.keyMode,
                   .cursorStyle = ansi && (asked.cursorBack == CursorBack::reported || version)};
    p.keyMode = row.keyMode.value_or(answeredKeyMode(answers));
    // The cursor keys' part of smkx and rmkx only: the application keypad
    // (DECKPAM, Esc =) makes rxvt-unicode, mlterm and st send the keypad's
    // arrows, Home, End and Delete with Num Lock off as SS3 x, w, q, n...,
    // the same bytes as its digits with Num Lock on, so the keypad would
    // type digits. Without it every key still sends what the decoder
    // reads (st's Insert and Delete their local forms).
    eraseAll(p.caps.keypadTransmit, kKeypadApplication);
    eraseAll(p.caps.keypadLocal, kKeypadNumeric);
  } else {
    // Keys from elsewhere: the keypad stays as the terminal has it.
    p.caps.keypadTransmit.clear();
    p.caps.keypadLocal.clear();
  }
  const KeyModeRow& mode = keyModeRow(p.keyMode);
  p.caps.keyModeOn = mode.on;
  p.caps.keyModeOff = mode.off;
  p.keys.ctrlHTold = mode.tellsCtrlH;
  // Over ssh the bytes of one key can arrive in two packets, as from a BBS
  // caller.
  if (env.overSsh)
    p.keys.escapeTimeoutMs = std::max(p.keys.escapeTimeoutMs, kRemoteEscapeTimeoutMs);
  p.glyphs = GlyphSet::forLocale(p.caps);
  return p;
}

TerminalProfile TerminalProfile::forAnsiBbs() {
  TerminalProfile p;
  p.caps = TerminalCapabilities::ansiBbs();
  p.glyphs = GlyphSet::codePage437();
  p.keys.bbsClient = true;
  return p;
}

LocalTerminal startLocalTerminal(TerminalLine& line, TerminalEnvironment env,
                                 std::optional<TerminalCapabilities> terminfo, bool readsKeys,
                                 int answersWaitMs) {
  TerminalProfile unasked = TerminalProfile::forLocalTerminal(env, terminfo, {}, readsKeys);
  // Keys typed while the answers are awaited come before the key mode is
  // on: a 0x08 among them is read as a plain terminal sends it.
  TerminalKeyOptions options = unasked.keys;
  options.eraseByte = line.eraseByte();
  options.ctrlHTold = false;
  TerminalKeyDecoder keys(options);
  std::optional<PendingAnswers> pending;
  if (readsKeys) pending = sendStartQuery(line, unasked.questions, keys, answersWaitMs);
  if (pending && (unasked.questions.version || unasked.questions.keyMode)) {
    // The key mode depends on the answers: it goes on once they are in.
    unasked.caps.keyModeOn.clear();
    unasked.caps.keyModeOff.clear();
  } else {
    // It goes on at once (no name answered can change the known terminal's
    // row, since none is asked).
    keys.setCtrlHTold(unasked.keys.ctrlHTold);
  }
  return {std::move(unasked), std::move(keys), std::move(pending), std::move(env),
          std::move(terminfo)};
}

LocalTerminal openLocalTerminal(TerminalSession& session, bool readsKeys) {
  return startLocalTerminal(session, TerminalEnvironment::fromProcess(),
                            TerminalCapabilities::fromTerminfo(nullptr), readsKeys);
}

void settleWithAnswers(LocalTerminal& terminal, TerminalDisplay& display, TtyKeySource& keys) {
  if (!terminal.pending) return;
  PendingAnswers pending = std::move(*terminal.pending);
  terminal.pending.reset();
  display.awaitingAnswers([&keys] { keys.awaitStartAnswers(); });
  keys.takeStartAnswers(std::move(pending), [&terminal, &display](const TerminalAnswers& answers) {
    TerminalProfile profile = terminal.answered(answers);
    display.settle(std::move(profile.caps));
    return profile.keys.ctrlHTold;
  });
}

}  // namespace crform::platform
