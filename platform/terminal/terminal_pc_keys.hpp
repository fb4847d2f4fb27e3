#pragma once
// The PC keyboard as the key decoder (terminal_keys.hpp) sees it: what a
// terminal reports for a key press, and the key a PC gives for the same
// press.

#include <cstdint>
#include <optional>

#include "console/key.hpp"

namespace crform::platform::keymap {

// What a terminal reports: a key that makes no text (Fn) or a character, with
// the modifiers held. Every dialect (terminal_dialects.hpp) decodes to this, and one function
// (pcKey) turns it into the key a PC keyboard gives for the same press.

// Modifier bits, as xterm's modifier parameter minus one counts them.
enum Mod : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

// clang-format off
enum class Fn : std::uint8_t {
  up, down, right, left, home, end, pageUp, pageDown, insert, del, center,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  tab, enter, esc, backspace,
  kp0, kp1, kp2, kp3, kp4, kp5, kp6, kp7, kp8, kp9,
  kpDot, kpComma, kpEqual, kpSlash, kpStar, kpMinus, kpPlus, kpEnter,
  printScreen, pause,
  count
};
// clang-format on

struct Press {
  bool isFn = false;
  Fn fn = Fn::up;
  char32_t character = 0;
  unsigned mods = 0;
};

constexpr Press fnPress(Fn fn, unsigned mods = 0) {
  return {true, fn, 0, mods};
}
constexpr Press textPress(char32_t c, unsigned mods = 0) {
  return {false, Fn::up, c, mods};
}

constexpr std::optional<Key> none = std::nullopt;
constexpr std::optional<Key> ch(int c) {
  return Key::character(static_cast<std::uint8_t>(c));
}
constexpr std::optional<Key> ex(std::uint8_t s) {
  return Key::extended(s);
}

// The key a PC keyboard gives for a character key with the modifiers held;
// nothing where the PC has no code for it.
std::optional<Key> textKey(char32_t c, unsigned mods);
// The key a PC keyboard gives for the press (pcKey in terminal_pc_keys.cpp).
std::optional<Key> pcKey(const Press& p);
// xterm's modifier parameter m as modifier bits.
unsigned modsFromParameter(long m);

}  // namespace crform::platform::keymap
