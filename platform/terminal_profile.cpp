#include "platform/terminal_profile.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/terminal_session.hpp"

namespace crform::platform {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// DECSCUSR (CSI n SP q), as Ss, for a terminal known to take it.
constexpr std::string_view kDecscusr = "\x1b[%p1%d q";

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

// A row matches when its variable is set (not empty) and, where the row has
// a prefix, starts with it; the first matching row wins. A terminal that
// matches none takes what its entry says and is asked the rest.
struct KnownTerminal {
  std::string TerminalEnvironment::*variable;  // the variable looked at
  std::string_view prefix;                     // empty: any value that is set
  // Ss where the entry has none; empty: not known to take DECSCUSR.
  std::string_view setCursorStyle;
  // The DECSCUSR value that gives the terminal's own cursor back where the
  // terminal does not say which it has: 0 where that means the user's
  // setting; xterm and rxvt-unicode take 0 as a blinking block, while their
  // own cursor is a steady block (2, xterm's Se).
  int ownCursorStyle;
  // The key mode it takes; none known: it is asked.
  std::optional<KeyMode> keyMode;
};

using Env = TerminalEnvironment;
using enum KeyMode;

// clang-format off
const KnownTerminal kKnownTerminals[] = {
    // Multiplexers first. Both pass DECSCUSR on; tmux takes modifyOtherKeys
    // as its extended keys, GNU screen has no key mode.
    {&Env::tmux,         {},             kDecscusr, 0, tmuxExtendedKeys},
    {&Env::screen,       {},             kDecscusr, 0, none},
    {&Env::term,         "tmux",         kDecscusr, 0, tmuxExtendedKeys},
    {&Env::term,         "screen",       kDecscusr, 0, none},
    // The Linux console has its own cursor sizes (CSI ? n c) and no key mode.
    {&Env::term,         "linux",        {},        0, none},
    // Emulators that say who they are.
    {&Env::kittyWindow,  {},             kDecscusr, 0, kitty},
    {&Env::term,         "xterm-kitty",  kDecscusr, 0, kitty},
    {&Env::term,         "foot",         kDecscusr, 0, kitty},
    {&Env::xtermVersion, {},             kDecscusr, 2, modifyOtherKeys},
    {&Env::vteVersion,   {},             kDecscusr, 0, none},  // DECSCUSR from 0.40
    {&Env::term,         "rxvt-unicode", kDecscusr, 2, none},  // DECSCUSR from 9.21
    {&Env::term,         "rxvt",         {},        0, none},
    // These take the kitty protocol where it is enabled, and say so.
    {&Env::term,         "alacritty",    kDecscusr, 0, std::nullopt},
    {&Env::termProgram,  "WezTerm",      kDecscusr, 0, std::nullopt},
    {&Env::term,         "wezterm",      kDecscusr, 0, std::nullopt},
    {&Env::term,         "mlterm",       kDecscusr, 0, std::nullopt},
};
// clang-format on

constexpr KnownTerminal kUnknownTerminal{nullptr, {}, {}, 0, std::nullopt};

const KnownTerminal& knownTerminal(const TerminalEnvironment& env) {
  for (const KnownTerminal& row : kKnownTerminals) {
    const std::string& value = env.*row.variable;
    if (value.empty()) continue;
    if (row.prefix.empty() || value.starts_with(row.prefix)) return row;
  }
  return kUnknownTerminal;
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
  return env;
}

TerminalProfile TerminalProfile::forLocalTerminal(const TerminalEnvironment& env,
                                                  std::optional<TerminalCapabilities> terminfo,
                                                  const TerminalAnswers& answers, bool readsKeys) {
  TerminalProfile p;
  p.caps = terminfo && !terminfo->cursorAddress.empty() ? std::move(*terminfo)
                                                        : TerminalCapabilities::ansi();
  const KnownTerminal& row = knownTerminal(env);
  if (p.caps.setCursorStyle.empty()) p.caps.setCursorStyle = row.setCursorStyle;
  p.caps.ownCursorStyle = answers.cursorStyle.value_or(row.ownCursorStyle);
  // Only a terminal whose keys are read is asked, or switched to a key mode:
  // with the keys from standard input, its answers would wait unread for the
  // shell.
  if (readsKeys) {
    p.questions = {.keyMode = !row.keyMode, .cursorStyle = !p.caps.setCursorStyle.empty()};
    p.keyMode = row.keyMode.value_or(answeredKeyMode(answers));
  } else {
    // Keys from elsewhere: the keypad stays as the terminal has it.
    p.caps.keypadTransmit.clear();
    p.caps.keypadLocal.clear();
  }
  const KeyModeRow& mode = keyModeRow(p.keyMode);
  p.caps.keyModeOn = mode.on;
  p.caps.keyModeOff = mode.off;
  p.keys.ctrlHTold = mode.tellsCtrlH;
  p.glyphs = GlyphSet::forLocale(p.caps);
  return p;
}

LocalTerminal openLocalTerminal(TerminalSession& session, bool readsKeys) {
  const TerminalEnvironment env = TerminalEnvironment::fromProcess();
  std::optional<TerminalCapabilities> terminfo = TerminalCapabilities::fromTerminfo(nullptr);
  const TerminalProfile unasked = TerminalProfile::forLocalTerminal(env, terminfo, {}, readsKeys);
  // Keys typed while the answers are awaited come before the key mode is
  // on: a 0x08 among them is read as a plain terminal sends it.
  TerminalKeyOptions options = unasked.keys;
  options.eraseByte = session.eraseByte();
  options.ctrlHTold = false;
  TerminalKeyDecoder keys(options);
  const TerminalAnswers answers =
      readsKeys ? askTerminal(session, unasked.questions, keys) : TerminalAnswers{};
  TerminalProfile profile =
      TerminalProfile::forLocalTerminal(env, std::move(terminfo), answers, readsKeys);
  keys.setCtrlHTold(profile.keys.ctrlHTold);
  return {std::move(profile), std::move(keys)};
}

}  // namespace crform::platform
