#pragma once
// What the caller's screen shows the door's bytes as (--charset): auto asks
// at the screen check (door_screen_check.hpp), cp437 sends code page 437
// bytes as they are (a client that draws code page 437, or a BBS that
// re-encodes for the caller), utf8 the same glyphs as UTF-8 (a caller's
// UTF-8 terminal with nothing between that re-encodes); both skip the
// question.

#include <cstdint>
#include <optional>
#include <string_view>

namespace crform::platform::door {

enum class CallerCharset : std::uint8_t { autoDetect, cp437, utf8 };

// "auto", "cp437" or "utf8", exactly; nullopt for anything else.
constexpr std::optional<CallerCharset> parseCallerCharset(std::string_view text) {
  if (text == "auto") return CallerCharset::autoDetect;
  if (text == "cp437") return CallerCharset::cp437;
  if (text == "utf8") return CallerCharset::utf8;
  return std::nullopt;
}

}  // namespace crform::platform::door
