/*
 * Splits parameter bytes into numeric fields and sub-fields in one pass.
 */
#include "platform/terminal/terminal_parameters.hpp"

#include <algorithm>

namespace crform::platform::keymap {

Parameters parseParameters(std::string_view bytes) {
  Parameters p;
  if (bytes.empty()) return p;
  if (isPrivateMarker(bytes.front())) {
    p.privateMarker = true;
    bytes.remove_prefix(1);
  }
  // "1;;4:3" becomes {1}, {kAbsent}, {4, 3}; a marker alone leaves one absent field.
  p.fields.emplace_back(1, kAbsent);
  for (char c : bytes) {
    long& value = p.fields.back().back();
    if (c >= '0' && c <= '9') {
      // Capping at each digit keeps the next multiplication within a 32-bit long.
      value = std::min<long>((value == kAbsent ? 0 : value) * 10 + (c - '0'), 10'000'000);
    } else if (c == ';') {
      p.fields.emplace_back(1, kAbsent);
    } else if (c == ':') {
      p.fields.back().push_back(kAbsent);
    } else {
      p.valid = false;
    }
  }
  return p;
}

}  // namespace crform::platform::keymap
