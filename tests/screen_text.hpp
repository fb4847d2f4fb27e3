#pragma once
// Small builders for expected screen rows in tests, and a row of a frame as
// text to hold them against.

#include <string>

#include "console/display.hpp"

namespace crform::testing {

inline std::string spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// `s` (a UTF-8 glyph or any text) n times.
inline std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The bytes of one row of a frame, all 80 of them.
inline std::string rowText(const Frame& frame, int row) {
  std::string out;
  for (int c = 1; c <= TextScreen::columns; ++c)
    out += static_cast<char>(frame.at(row, c).character);
  return out;
}

}  // namespace crform::testing
