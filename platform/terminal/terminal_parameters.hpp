#pragma once
// The syntax of a control sequence (ECMA-48): its byte classes and its
// parameters, as the key decoder (terminal_keys.hpp) reads both keys and
// the terminal's answers.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace crform::platform::keymap {

constexpr bool isParameterByte(std::uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
constexpr bool isIntermediateByte(std::uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
constexpr bool isFinalByte(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
// The first parameter byte of a report (< = > ?), never of a key.
constexpr bool isPrivateMarker(char c) {
  return c >= '<' && c <= '?';
}

// Parameters of a control sequence: fields split by ';', sub-fields by ':'.

constexpr long kAbsent = -1;

struct Parameters {
  bool valid = true;
  bool privateMarker = false;  // a leading < = > ?: a report, never a key
  std::vector<std::vector<long>> fields;

  std::size_t count() const { return fields.size(); }
  long get(std::size_t field, std::size_t sub = 0) const {
    if (field >= fields.size() || sub >= fields[field].size()) return kAbsent;
    return fields[field][sub];
  }
};

// The parameter bytes (after CSI, before any intermediate or final byte);
// a byte other than a digit, ';' or ':' after the marker makes them invalid.
Parameters parseParameters(std::string_view bytes);

}  // namespace crform::platform::keymap
