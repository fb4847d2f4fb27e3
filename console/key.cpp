#include "console/key.hpp"

#include <array>
#include <string_view>

namespace crform {
namespace {

// Letter keys by scan code: the three letter rows of the PC keyboard.
constexpr std::string_view kRowQ = "QWERTYUIOP";  // 16-25
constexpr std::string_view kRowA = "ASDFGHJKL";   // 30-38
constexpr std::string_view kRowZ = "ZXCVBNM";     // 44-50

std::string extendedName(std::uint8_t s) {
  using namespace scan;
  if (s >= 16 && s <= 25) return std::string("Alt-") + kRowQ[s - 16];
  if (s >= 30 && s <= 38) return std::string("Alt-") + kRowA[s - 30];
  if (s >= 44 && s <= 50) return std::string("Alt-") + kRowZ[s - 44];
  if (s >= f1 && s <= f10) return "F" + std::to_string(s - f1 + 1);
  if (s >= shiftF1 && s < shiftF1 + 10) return "Shift-F" + std::to_string(s - shiftF1 + 1);
  if (s >= ctrlF1 && s < ctrlF1 + 10) return "Ctrl-F" + std::to_string(s - ctrlF1 + 1);
  if (s >= altF1 && s < altF1 + 10) return "Alt-F" + std::to_string(s - altF1 + 1);
  if (s >= alt1 && s <= alt1 + 8) return "Alt-" + std::to_string(s - alt1 + 1);
  switch (s) {
    case ctrl2:
      return "Ctrl-2";
    case shiftTab:
      return "Shift-Tab";
    case home:
      return "Home";
    case up:
      return "Up";
    case pageUp:
      return "PgUp";
    case left:
      return "Left";
    case right:
      return "Right";
    case end:
      return "End";
    case down:
      return "Down";
    case pageDown:
      return "PgDn";
    case insert:
      return "Ins";
    case del:
      return "Del";
    case ctrlPrtSc:
      return "Ctrl-PrtSc";
    case ctrlLeft:
      return "Ctrl-Left";
    case ctrlRight:
      return "Ctrl-Right";
    case ctrlEnd:
      return "Ctrl-End";
    case ctrlPageDown:
      return "Ctrl-PgDn";
    case ctrlHome:
      return "Ctrl-Home";
    case alt0:
      return "Alt-0";
    case altMinus:
      return "Alt-Minus";
    case altEquals:
      return "Alt-Equals";
    case ctrlPageUp:
      return "Ctrl-PgUp";
    case f11:
      return "F11";
    case f12:
      return "F12";
    case shiftF11:
      return "Shift-F11";
    case shiftF12:
      return "Shift-F12";
    case ctrlF11:
      return "Ctrl-F11";
    case ctrlF12:
      return "Ctrl-F12";
    case altF11:
      return "Alt-F11";
    case altF12:
      return "Alt-F12";
    case altEsc:
      return "Alt-Esc";
    case altBackspace:
      return "Alt-Backspace";
    case altEnter:
      return "Alt-Enter";
    case ctrlUp:
      return "Ctrl-Up";
    case ctrlDown:
      return "Ctrl-Down";
    case ctrlInsert:
      return "Ctrl-Ins";
    case ctrlDelete:
      return "Ctrl-Del";
    case ctrlTab:
      return "Ctrl-Tab";
    case altHome:
      return "Alt-Home";
    case altUp:
      return "Alt-Up";
    case altPageUp:
      return "Alt-PgUp";
    case altLeft:
      return "Alt-Left";
    case altRight:
      return "Alt-Right";
    case altEnd:
      return "Alt-End";
    case altDown:
      return "Alt-Down";
    case altPageDown:
      return "Alt-PgDn";
    case altInsert:
      return "Alt-Ins";
    case altDelete:
      return "Alt-Del";
    case altTab:
      return "Alt-Tab";
    case altLeftBracket:
      return "Alt-[";
    case altRightBracket:
      return "Alt-]";
    case altSemicolon:
      return "Alt-;";
    case altQuote:
      return "Alt-'";
    case altBackquote:
      return "Alt-`";
    case altBackslash:
      return "Alt-\\";
    case altComma:
      return "Alt-,";
    case altPeriod:
      return "Alt-.";
    case altSlash:
      return "Alt-/";
    case center:
      return "Center";
    case ctrlCenter:
      return "Ctrl-Center";
    case altKeypadStar:
      return "Alt-Keypad*";
    case altKeypadMinus:
      return "Alt-Keypad-";
    case altKeypadPlus:
      return "Alt-Keypad+";
    case ctrlKeypadMinus:
      return "Ctrl-Keypad-";
    case ctrlKeypadPlus:
      return "Ctrl-Keypad+";
    case ctrlKeypadSlash:
      return "Ctrl-Keypad/";
    case ctrlKeypadStar:
      return "Ctrl-Keypad*";
    case altKeypadSlash:
      return "Alt-Keypad/";
    case altKeypadEnter:
      return "Alt-KeypadEnter";
    default:
      return "Scan-" + std::to_string(s);
  }
}

}  // namespace

std::string toString(const Key& key) {
  switch (key.kind) {
    case Key::Kind::ctrlBreak:
      return "Ctrl-Break";
    case Key::Kind::extended:
      return extendedName(key.code);
    case Key::Kind::character:
      break;
  }
  const std::uint8_t c = key.code;
  switch (c) {
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 10:
      return "Ctrl-Enter";
    case 13:
      return "Enter";
    case 27:
      return "Esc";
    case 32:
      return "Space";
    default:
      break;
  }
  if (c >= 1 && c <= 26) return std::string("Ctrl-") + static_cast<char>('A' + c - 1);
  if (c >= 33 && c < 127) return std::string(1, static_cast<char>(c));
  return "Char-" + std::to_string(c);
}

bool isReportedScanCode(std::uint8_t s) {
  return s == 3 || s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) ||
         (s >= 44 && s <= 50) || (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 ||
         s == 77 || (s >= 79 && s <= 83) || (s >= 84 && s <= 140);
}

}  // namespace crform
