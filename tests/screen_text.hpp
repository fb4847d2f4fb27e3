#pragma once
// Small builders for expected screen rows in tests.

#include <string>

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

}  // namespace crform::testing
