#pragma once
// How each of the 256 code page 437 bytes is sent to the terminal.
//
// Under a UTF-8 locale the 256 glyphs as Unicode. Otherwise each glyph the
// locale's character set has, then line drawing through acsc for the box
// characters, shades, blocks and a few symbols, then a close ASCII stand-in.
//
// A BBS caller's ANSI-BBS client draws code page 437 itself, so there each
// byte goes out as it is (codePage437), except the 33 whose glyphs share
// their codes with controls. CTerm's manual (SyncTERM) lists the C0 bytes
// it acts on: NUL (in doorway mode the next byte is taken literally), BEL,
// BS, HT, LF, CR, ESC (which swallows the next byte); VT shows as its
// glyph. Other clients act on more: SO and SI shift the character set of
// VT-style clients (and SO ends CTerm's ANSI music), FF clears the screen
// in ANSI.SYS-style ones, CAN and SUB cancel a sequence in progress, ENQ
// asks for an answerback, DC1 and DC3 are flow control on a line that has
// it; through telnet and luit 0x03-0x06, 0x18, 0x19 and 0x1B never
// showed; ansilove stops at SUB (the DOS end of file); DEL is dropped by
// most. The door cannot tell the client before the first frame, so none
// of them goes out raw: each shows as the printable code page 437 glyph
// nearest in shape.
//
//   byte glyph        sent as       why this one
//   0x00 (blank)      0x20 space    blank either way
//   0x01 white face   'o'           a small open circle
//   0x02 black face   'O'           a larger round shape
//   0x03 heart        'v'           the heart's point
//   0x04 diamond      '*'           no diamond outside the controls
//   0x05 club         '*'
//   0x06 spade        '*'
//   0x07 bullet       0xF9 bullet   the same dot, a little smaller
//   0x08 inverse dot  0xDB block    a filled cell
//   0x09 circle       'o'           an open circle
//   0x0A inverse ring 0xDB block    a filled cell
//   0x0B male         'o'           its circle
//   0x0C female       '+'           its cross
//   0x0D note         'd'           a stem and a head
//   0x0E two notes    'd'
//   0x0F sun          '*'           a centre with rays
//   0x10 right tri.   '>'
//   0x11 left tri.    '<'
//   0x12 up-down      '|'           the shaft
//   0x13 double bang  '!'
//   0x14 pilcrow      'P'           code page 437 has no other
//   0x15 section      'S'           code page 437 has no other
//   0x16 thick bar    0xDC lower half block, the same low bar
//   0x17 up-down base '|'           the shaft
//   0x18 up arrow     '^'
//   0x19 down arrow   'v'
//   0x1A right arrow  '>'
//   0x1B left arrow   '<'
//   0x1C right angle  0xC0 corner   the same angle
//   0x1D left-right   '-'           the shaft
//   0x1E up tri.      '^'
//   0x1F down tri.    'v'
//   0x7F house        '^'           its roof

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
  // Code page 437 bytes as they are, for a client that draws code page
  // 437 itself: only 0x00-0x1F and 0x7F go out as the glyph nearest in
  // shape (the table above).
  static GlyphSet codePage437();

  const Glyph& operator[](std::uint8_t byte) const { return glyphs_[byte]; }
  bool usesLineDrawing() const;

  // The ASCII stand-in for a byte.
  static char standIn(std::uint8_t byte);
  // What an ANSI-BBS client gets for a byte: the byte, or, for a control
  // code, the printable code page 437 byte nearest in shape.
  static std::uint8_t printableCodePage437(std::uint8_t byte);

 private:
  std::array<Glyph, 256> glyphs_{};
};

}  // namespace crform::platform
