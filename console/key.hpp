#pragma once
// One key from the keyboard: a character code 1-255, an extended key with its
// PC keyboard scan code, or Ctrl-Break. A control code (1-31, 127) may also
// come as the glyph that shows it, typed as text (Key::glyph): the same
// code, but a character, not the key that makes it. Compares as a whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crform {

struct Key {
  enum class Kind : std::uint8_t { character, extended, ctrlBreak };

  Kind kind = Kind::character;
  std::uint8_t code = 0;  // character code 1-255, or the scan code
  // A character typed as its glyph (a terminal's text ♪ for code 13, ☺ for
  // 1): the code is what the text stands for, never a key of its own.
  bool typedAsGlyph = false;

  static constexpr Key character(std::uint8_t c) { return {Kind::character, c}; }
  static constexpr Key glyph(std::uint8_t c) { return {Kind::character, c, true}; }
  static constexpr Key extended(std::uint8_t scan) { return {Kind::extended, scan}; }
  static constexpr Key ctrlBreak() { return {Kind::ctrlBreak, 0}; }

  constexpr bool isCharacter() const { return kind == Kind::character; }
  constexpr bool isExtended() const { return kind == Kind::extended; }
  constexpr bool isCtrlBreak() const { return kind == Kind::ctrlBreak; }

  friend constexpr bool operator==(const Key&, const Key&) = default;
};

// PC keyboard scan codes of the extended keys the console knows by name.
namespace scan {
inline constexpr std::uint8_t ctrl2 = 3, shiftTab = 15;
// Alt with a letter: the letter keys' own codes, along the keyboard's three rows.
inline constexpr std::uint8_t altQ = 16, altW = 17, altE = 18, altR = 19, altT = 20;
inline constexpr std::uint8_t altY = 21, altU = 22, altI = 23, altO = 24, altP = 25;
inline constexpr std::uint8_t altA = 30, altS = 31, altD = 32, altF = 33, altG = 34;
inline constexpr std::uint8_t altH = 35, altJ = 36, altK = 37, altL = 38;
inline constexpr std::uint8_t altZ = 44, altX = 45, altC = 46, altV = 47, altB = 48;
inline constexpr std::uint8_t altN = 49, altM = 50;
inline constexpr std::uint8_t f1 = 59, f10 = 68;
inline constexpr std::uint8_t home = 71, up = 72, pageUp = 73, left = 75, right = 77;
inline constexpr std::uint8_t end = 79, down = 80, pageDown = 81, insert = 82, del = 83;
inline constexpr std::uint8_t shiftF1 = 84, shiftF10 = 93, ctrlF1 = 94, ctrlF10 = 103;
inline constexpr std::uint8_t altF1 = 104, altF10 = 113;
inline constexpr std::uint8_t ctrlPrtSc = 114, ctrlLeft = 115, ctrlRight = 116, ctrlEnd = 117;
inline constexpr std::uint8_t ctrlPageDown = 118, ctrlHome = 119;
inline constexpr std::uint8_t alt1 = 120, alt0 = 129, altMinus = 130, altEquals = 131;
inline constexpr std::uint8_t ctrlPageUp = 132;
inline constexpr std::uint8_t f11 = 133, f12 = 134, shiftF11 = 135, shiftF12 = 136;
inline constexpr std::uint8_t ctrlF11 = 137, ctrlF12 = 138, altF11 = 139, altF12 = 140;
// Keys the console does not report but a terminal can send.
inline constexpr std::uint8_t altEsc = 1, altBackspace = 14, altEnter = 28;
inline constexpr std::uint8_t ctrlUp = 141, ctrlDown = 145, ctrlInsert = 146, ctrlDelete = 147;
inline constexpr std::uint8_t altHome = 151, altUp = 152, altPageUp = 153, altLeft = 155;
inline constexpr std::uint8_t altRight = 157, altEnd = 159, altDown = 160, altPageDown = 161;
inline constexpr std::uint8_t altInsert = 162, altDelete = 163, altTab = 165, ctrlTab = 148;
// Alt with the punctuation keys, the keypad's centre key (5 with Num Lock off)
// and the keypad's grey keys with Ctrl or Alt.
inline constexpr std::uint8_t altLeftBracket = 26, altRightBracket = 27, altSemicolon = 39;
inline constexpr std::uint8_t altQuote = 40, altBackquote = 41, altBackslash = 43;
inline constexpr std::uint8_t altComma = 51, altPeriod = 52, altSlash = 53;
inline constexpr std::uint8_t center = 76, ctrlCenter = 143;
inline constexpr std::uint8_t altKeypadStar = 55, altKeypadMinus = 74, altKeypadPlus = 78;
inline constexpr std::uint8_t ctrlKeypadMinus = 142, ctrlKeypadPlus = 144;
inline constexpr std::uint8_t ctrlKeypadSlash = 149, ctrlKeypadStar = 150;
inline constexpr std::uint8_t altKeypadSlash = 164, altKeypadEnter = 166;
}  // namespace scan

// A readable name: "a", "Ctrl-C", "Enter", "F1", "Ctrl-Left", "Alt-X", "Ctrl-Break";
// "Char-200" and "Scan-200" for codes without a name of their own;
// "Glyph-13" for a code typed as its glyph.
std::string toString(const Key& key);

// The key a name stands for: every name toString gives, and the Ctrl-letter
// spellings of the keys that have names of their own ("Ctrl-H" is Backspace).
std::optional<Key> keyNamed(std::string_view name);

// True for the scan codes that the key poll reports (the others are dropped).
bool isReportedScanCode(std::uint8_t scan);

}  // namespace crform
