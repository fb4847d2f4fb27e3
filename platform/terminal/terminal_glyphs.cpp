#include "platform/terminal/terminal_glyphs.hpp"

#include <langinfo.h>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cwchar>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "console/cp437.hpp"

namespace crform::platform {
namespace {

// Code page 437 bytes that the VT100 line-drawing set can show, by its
// character (the acsc names). Double and mixed lines fall back to the single
// line of the same shape.
struct LineDrawing {
  char vt100;
  std::string_view bytes;
};
constexpr LineDrawing kLineDrawing[] = {
    {'q', "\xC4\xCD"},          // horizontal
    {'x', "\xB3\xBA"},          // vertical
    {'l', "\xDA\xC9\xD5\xD6"},  // upper left corner
    {'k', "\xBF\xBB\xB8\xB7"},  // upper right corner
    {'m', "\xC0\xC8\xD4\xD3"},  // lower left corner
    {'j', "\xD9\xBC\xBE\xBD"},  // lower right corner
    {'t', "\xC3\xCC\xC6\xC7"},  // tee pointing right
    {'u', "\xB4\xB9\xB5\xB6"},  // tee pointing left
    {'w', "\xC2\xCB\xD1\xD2"},  // tee pointing down
    {'v', "\xC1\xCA\xCF\xD0"},  // tee pointing up
    {'n', "\xC5\xCE\xD8\xD7"},  // crossing
    {'a', "\xB0\xB1\xB2"},      // shades as the checkerboard
    {'0', "\xDB"},              // solid block
    {'`', "\x04"},              // diamond
    {'~', "\x07\xF9\xFA"},      // bullet
    {'f', "\xF8"},              // degree
    {'g', "\xF1"},              // plus/minus
    {'y', "\xF3"},              // less or equal
    {'z', "\xF2"},              // greater or equal
    {'{', "\xE3"},              // pi
    {'}', "\x9C"},              // pound sterling
    {'+', "\x10\x1A"},          // arrow pointing right
    {',', "\x11\x1B"},          // arrow pointing left
    {'-', "\x18\x1E"},          // arrow pointing up
    {'.', "\x19\x1F"},          // arrow pointing down
};

// Close ASCII stand-ins, sixteen bytes a row; 0x20-0x7E stand for themselves.
constexpr std::string_view kStandIns[16] = {
    " oOv****#o#o+dd*",  // 0x00 smileys, suits, bullets, notes
    "><|!PS_|^v><L-^v",  // 0x10 triangles, arrows
    "",
    "",
    "",
    "",
    "",
    "",
    "CueaaaaceeeiiiAA",  // 0x80 accented letters
    "EaAooouuyOUcLYPf",  // 0x90
    "aiounNao?--%%!<>",  // 0xA0
    "###|++++++|+++++",  // 0xB0 shades, box drawing
    "++++-++++++++=++",  // 0xC0
    "+++++++++++#####",  // 0xD0 box drawing, blocks
    "aBGpSsutFOOd8fen",  // 0xE0 Greek letters, maths
    "=+><.'/~o..vn2# ",  // 0xF0
};

// The printable code page 437 bytes that stand for 0x00-0x1F, by shape
// (the table in the header gives the reason for each).
constexpr std::string_view kControlGlyphs =
    " oOv***\xF9\xDBo\xDBo+dd*"  // 0x00-0x0F
    "><|!PS\xDC|^v><\xC0-^v";    // 0x10-0x1F
static_assert(kControlGlyphs.size() == 32);

bool isUtf8Codeset(const char* codeset) {
  std::string c;
  for (const char* p = codeset; p && *p; ++p) {
    if (*p != '-' && *p != '_')
      c += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return c == "utf8";
}

}  // namespace

char GlyphSet::standIn(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
  if (byte == 0x7F) return '^';  // the house
  return kStandIns[byte >> 4][byte & 15];
}

std::uint8_t GlyphSet::printableCodePage437(std::uint8_t byte) {
  if (byte < 0x20) return static_cast<std::uint8_t>(kControlGlyphs[byte]);
  if (byte == 0x7F) return '^';  // the house
  return byte;
}

GlyphSet GlyphSet::codePage437() {
  GlyphSet set;
  for (int b = 0; b < 256; ++b) {
    set.glyphs_[static_cast<std::size_t>(b)].bytes =
        std::string(1, static_cast<char>(printableCodePage437(static_cast<std::uint8_t>(b))));
  }
  return set;
}

GlyphSet GlyphSet::unicode() {
  GlyphSet set;
  for (int b = 0; b < 256; ++b) {
    set.glyphs_[static_cast<std::size_t>(b)].bytes =
        cp437::utf8(cp437::toUnicode(static_cast<std::uint8_t>(b)));
  }
  return set;
}

GlyphSet GlyphSet::fallback(const TerminalCapabilities& caps) {
  std::unordered_map<char, char> acs;
  const std::string& map = caps.lineDrawingMap;
  for (std::size_t i = 0; i + 1 < map.size(); i += 2) acs[map[i]] = map[i + 1];
  const bool canDraw = !caps.enterLineDrawing.empty() && !caps.exitLineDrawing.empty();

  GlyphSet set;
  for (int b = 0; b < 256; ++b) {
    set.glyphs_[static_cast<std::size_t>(b)].bytes =
        std::string(1, standIn(static_cast<std::uint8_t>(b)));
  }
  if (!canDraw) return set;
  for (const LineDrawing& entry : kLineDrawing) {
    const auto found = acs.find(entry.vt100);
    if (found == acs.end()) continue;
    for (char b : entry.bytes) {
      set.glyphs_[static_cast<unsigned char>(b)] = {std::string(1, found->second), true};
    }
  }
  return set;
}

GlyphSet GlyphSet::forLocale(const TerminalCapabilities& caps) {
  const bool utf8 = isUtf8Codeset(nl_langinfo(CODESET));
  // Under UTF-8 the stand-ins are needed only for a glyph the locale does
  // not take as one cell, which is seldom: made on the first such glyph.
  std::optional<GlyphSet> fallbackSet;
  if (!utf8) fallbackSet = fallback(caps);
  GlyphSet set = utf8 ? unicode() : *fallbackSet;
  for (int b = 1; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    const auto cp = static_cast<wchar_t>(cp437::toUnicode(static_cast<std::uint8_t>(b)));
    const bool oneCell = ::wcwidth(cp) == 1;
    if (utf8) {
      // A glyph that this locale thinks is not one cell wide would shift the
      // rest of its row.
      if (!oneCell) {
        if (!fallbackSet) fallbackSet = fallback(caps);
        set.glyphs_[static_cast<std::size_t>(b)] = (*fallbackSet)[static_cast<std::uint8_t>(b)];
      }
      continue;
    }
    // Another character set: use its own character where it has one.
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(buf, cp, &state);
    if (!oneCell || n == static_cast<std::size_t>(-1) || n == 0) continue;
    set.glyphs_[static_cast<std::size_t>(b)] = {std::string(buf, n), false};
  }
  return set;
}

bool GlyphSet::usesLineDrawing() const {
  return std::any_of(glyphs_.begin(), glyphs_.end(), [](const Glyph& g) { return g.lineDrawing; });
}

}  // namespace crform::platform
