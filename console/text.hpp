#pragma once
// Texts: byte strings in code page 437, held by value.

#include <cstddef>
#include <string>
#include <string_view>

namespace crform {

using Text = std::string;

inline constexpr std::size_t maxTextLength = 32767;

// a-z become A-Z; every other byte, 0x80 and up included, stays as it is.
void upperCaseInPlace(Text& text);
Text upperCased(std::string_view text);

// n copies of one byte (the rules and frames of the screens).
inline Text times(int n, char c) {
  return Text(static_cast<std::size_t>(n < 0 ? 0 : n), c);
}

}  // namespace crform
