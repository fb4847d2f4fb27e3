#pragma once
// Which form of ANSI music the farewell's tune is sent in (--music): auto
// sends CSI | to a client that says it plays it (CTerm's device attributes
// answer) and nothing to any other, cterm and ansi force CSI | and CSI M,
// off sends none. platform/door/ansi_music.hpp turns a mode into the
// introducer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace crform::platform::door {

enum class MusicMode : std::uint8_t { autoDetect, cterm, ansi, off };

// "auto", "cterm", "ansi" or "off", exactly; nullopt for anything else.
constexpr std::optional<MusicMode> parseMusicMode(std::string_view text) {
  if (text == "auto") return MusicMode::autoDetect;
  if (text == "cterm") return MusicMode::cterm;
  if (text == "ansi") return MusicMode::ansi;
  if (text == "off") return MusicMode::off;
  return std::nullopt;
}

}  // namespace crform::platform::door
