#include "platform/terminal_features.hpp"

#include <cstdlib>
#include <string_view>

namespace crform::platform {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A row matches when its variable is set (not empty) and, where the row has
// a prefix, starts with it; the first matching row wins.
struct KnownTerminal {
  std::string TerminalEnvironment::*variable;  // the variable looked at
  std::string_view prefix;                     // empty: any value that is set
  TerminalFeatures features;
};

using Env = TerminalEnvironment;
using enum KeyMode;

// clang-format off
const KnownTerminal kKnownTerminals[] = {
    // Multiplexers first. Both pass DECSCUSR on; tmux takes modifyOtherKeys
    // as its extended keys, GNU screen has no key mode.
    {&Env::tmux,         {},             {true,  0, tmuxExtendedKeys}},
    {&Env::screen,       {},             {true,  0, none}},
    {&Env::term,         "tmux",         {true,  0, tmuxExtendedKeys}},
    {&Env::term,         "screen",       {true,  0, none}},
    // The Linux console has its own cursor sizes (CSI ? n c) and no key mode.
    {&Env::term,         "linux",        {false, 0, none}},
    // Emulators that say who they are.
    {&Env::kittyWindow,  {},             {true,  0, kitty}},
    {&Env::term,         "xterm-kitty",  {true,  0, kitty}},
    {&Env::term,         "foot",         {true,  0, kitty}},
    {&Env::xtermVersion, {},             {true,  2, modifyOtherKeys}},
    {&Env::vteVersion,   {},             {true,  0, none}},  // DECSCUSR from 0.40
    {&Env::term,         "rxvt-unicode", {true,  2, none}},  // DECSCUSR from 9.21
    {&Env::term,         "rxvt",         {false, 0, none}},
    // These take the kitty protocol where it is enabled, and say so.
    {&Env::term,         "alacritty",    {true,  0, std::nullopt}},
    {&Env::termProgram,  "WezTerm",      {true,  0, std::nullopt}},
    {&Env::term,         "wezterm",      {true,  0, std::nullopt}},
    {&Env::term,         "mlterm",       {true,  0, std::nullopt}},
};
// clang-format on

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

TerminalFeatures knownFeatures(const TerminalEnvironment& env) {
  for (const KnownTerminal& row : kKnownTerminals) {
    const std::string& value = env.*row.variable;
    if (value.empty()) continue;
    if (row.prefix.empty() || value.starts_with(row.prefix)) return row.features;
  }
  return {};
}

}  // namespace crform::platform
