#pragma once
// Text from outside (a line of a drop file, an argument) quoted for a
// one-line message, so that no byte of it can break the line or act on the
// terminal the message is shown on.

#include <cstddef>
#include <string>
#include <string_view>

namespace crform::platform::door {

// The text in double quotes: control bytes and DEL shown as '?', cut after
// 40 bytes with "...".
inline std::string quotedForMessage(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    out += byte < 0x20 || byte == 0x7F ? '?' : text[i];
  }
  if (text.size() > kShown) out += "...";
  out += '"';
  return out;
}

}  // namespace crform::platform::door
