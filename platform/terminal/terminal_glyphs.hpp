#pragma once
// How each of the 256 code page 437 bytes is sent to the terminal.
//
// Under a UTF-8 locale the 256 glyphs as Unicode. Otherwise each glyph the
// locale's character set has, then line drawing through acsc for the box
// characters, shades, blocks and a few symbols, then a close ASCII stand-in.

#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal/terminal_caps.hpp"

namespace crform::platform {

class GlyphSet {
 public:
  struct Glyph {
    std::string bytes;  // in the line-drawing set when lineDrawing
    bool lineDrawing = false;
  };

  // The code page 437 glyphs as UTF-8.
  static GlyphSet unicode();
  // No UTF-8: line drawing where the terminal has it, else ASCII stand-ins.
  static GlyphSet fallback(const TerminalCapabilities& caps);
  // From the current locale (LC_CTYPE): UTF-8 when its character set is
  // UTF-8; otherwise what the character set has, then fallback().
  static GlyphSet forLocale(const TerminalCapabilities& caps);

  const Glyph& operator[](std::uint8_t byte) const { return glyphs_[byte]; }
  bool usesLineDrawing() const;

  // The ASCII stand-in for a byte.
  static char standIn(std::uint8_t byte);

 private:
  std::array<Glyph, 256> glyphs_{};
};

}  // namespace crform::platform
