#pragma once
// The farewell tune and the 28 parts it gives at the start settings (tempo
// 120, octave 4, normal articulation).

#include <string_view>
#include <vector>

#include "console/music_string.hpp"

namespace crform::testing {

inline constexpr std::string_view kApplicationTune = "L4 gc L32 defefdefef L16 cc";

inline std::vector<TunePart> applicationTuneParts() {
  std::vector<TunePart> parts = {{1568, 262}, {0, 37}, {1047, 262}, {0, 37}};
  for (std::uint32_t f : {1175, 1319, 1397, 1319, 1397, 1175, 1319, 1397, 1319, 1397}) {
    parts.push_back({f, 31});
    parts.push_back({0, 4});
  }
  for (int i = 0; i < 2; ++i) {
    parts.push_back({1047, 64});
    parts.push_back({0, 9});
  }
  return parts;
}

}  // namespace crform::testing
