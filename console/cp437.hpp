#pragma once
// The 256 code page 437 glyphs as Unicode code points. One table, shared by the
// terminal output, the key decoder (typed UTF-8 back to a code) and test dumps.

#include <cstdint>
#include <optional>
#include <string>

namespace crform::cp437 {

// The Unicode code point shown for a byte; byte 0 shows as a space.
char32_t toUnicode(std::uint8_t byte);

// The byte whose glyph is this code point, if any. Plain ASCII maps to itself
// (0x01-0x7F); the control pictures (U+263A for 1 and so on) map back to 1-31.
std::optional<std::uint8_t> fromUnicode(char32_t codePoint);

// UTF-8 for one code point.
std::string utf8(char32_t codePoint);

// A byte string shown as UTF-8 glyphs, for test dumps and host file names.
std::string toUtf8(const std::string& bytes);

}  // namespace crform::cp437
