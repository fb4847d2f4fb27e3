#pragma once
// The terminal's answers to the start query (terminal_start_query.hpp), as
// the key decoder (terminal_keys.hpp) reads them among the keys: what each
// says, and the forms terminals answer in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crform::platform {

// An answer of the terminal to a question of the start query.
struct TerminalAnswer {
  enum class Kind : std::uint8_t {
    deviceAttributes,  // CSI ? ... c (CSI = ... c from CTerm): every terminal answers it, last
    kittyKeyFlags,     // CSI ? flags u: takes the kitty keyboard protocol
    modifyOtherKeys,   // CSI > 4 ; level m: takes xterm's modifyOtherKeys
    cursorStyle,       // DCS 1 $ r n SP q ST: the DECSCUSR style in force
    version,           // DCS > | text ST: XTVERSION, the terminal's name and version
    cursorPosition,    // CSI row ; column R: where the cursor is (a BBS caller only)
  };
  Kind kind = Kind::deviceAttributes;
  int value = 0;  // the flags, the level, the style; 0 for the others
  // The name and version; CTerm's device attributes, the answer whole;
  // empty for the others.
  std::string text = {};
  // The cursor position, 1-based (an absent or 0 parameter counts as 1);
  // 0 for the others.
  int row = 0;
  int column = 0;

  friend bool operator==(const TerminalAnswer&, const TerminalAnswer&) = default;
};

namespace keymap {

// A CSI report (its parameters begin with a private marker) that answers the
// start query; nothing for any other.
std::optional<TerminalAnswer> csiAnswer(std::string_view params, char final);
// A cursor position report, CSI row ; column R; nothing unless it has the
// two plain numbers.
std::optional<TerminalAnswer> cursorPositionAnswer(std::string_view params);
// The body of a device control string (between Esc P and ST) that answers
// the start query; nothing for any other.
std::optional<TerminalAnswer> deviceControlAnswer(std::string_view body);

}  // namespace keymap
}  // namespace crform::platform
