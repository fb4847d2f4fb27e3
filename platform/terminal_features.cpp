#include "platform/terminal_features.hpp"

#include <cstdlib>
#include <string_view>

namespace crform::platform {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A row matches when the variable is set (not empty) or TERM starts with the
// prefix; the first matching row wins.
struct KnownTerminal {
  std::string TerminalEnvironment::*variable;  // the variable looked at
  std::string_view prefix;                     // for TERM; empty: any value that is set
  TerminalFeatures features;
};

using Env = TerminalEnvironment;
using enum KeyReporting;

// clang-format off
const KnownTerminal kKnownTerminals[] = {
    // Multiplexers first. tmux passes DECSCUSR on and takes modifyOtherKeys
    // from the program (its extended-keys option), sending the keys on in
    // its own CSI u form; GNU screen passes the cursor style on, no key mode.
    {&Env::tmux,         {},               {"tmux", true, modifyOtherKeys}},
    {&Env::screen,       {},               {"GNU screen", true, none}},
    {&Env::term,         "tmux",           {"tmux", true, modifyOtherKeys}},
    {&Env::term,         "screen",         {"GNU screen", true, none}},
    // The Linux console has its own cursor sizes (CSI ? n c) and no key mode.
    {&Env::term,         "linux",          {"Linux console", false, none}},
    // Emulators that say who they are.
    {&Env::kittyWindow,  {},               {"kitty", true, kitty}},
    {&Env::term,         "xterm-kitty",    {"kitty", true, kitty}},
    {&Env::term,         "foot",           {"foot", true, kitty}},
    {&Env::xtermVersion, {},               {"xterm", true, modifyOtherKeys}},
    {&Env::vteVersion,   {},               {"VTE", true, none}},  // DECSCUSR from 0.40
    {&Env::term,         "rxvt-unicode",   {"rxvt-unicode", true, none}},  // DECSCUSR from 9.21
    {&Env::term,         "rxvt",           {"rxvt", false, none}},
    // These answer the kitty query when their protocol is enabled.
    {&Env::term,         "alacritty",      {"Alacritty", true, ask}},
    {&Env::termProgram,  "WezTerm",        {"WezTerm", true, ask}},
    {&Env::term,         "wezterm",        {"WezTerm", true, ask}},
    {&Env::term,         "mlterm",         {"mlterm", true, ask}},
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
    if (row.prefix.empty() || value.rfind(row.prefix, 0) == 0) return row.features;
  }
  return {};
}

}  // namespace crform::platform
