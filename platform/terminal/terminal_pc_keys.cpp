#include "platform/terminal/terminal_pc_keys.hpp"

#include <array>
#include <cstddef>

#include "console/cp437.hpp"

namespace crform::platform::keymap {
namespace {

// The PC keyboard. When several modifiers are held the BIOS lets Alt win over
// Ctrl and Ctrl over Shift; a press the PC has no code for is dropped. Shift
// does not change the cursor block's codes.

struct FnRow {
  Fn fn;
  std::optional<Key> plain, shift, ctrl, alt;
};

using namespace scan;

// clang-format off
constexpr FnRow kFnRows[] = {
    // key          plain          shift              ctrl                  alt
    {Fn::up,        ex(up),        ex(up),            ex(ctrlUp),           ex(altUp)},
    {Fn::down,      ex(down),      ex(down),          ex(ctrlDown),         ex(altDown)},
    {Fn::right,     ex(right),     ex(right),         ex(ctrlRight),        ex(altRight)},
    {Fn::left,      ex(left),      ex(left),          ex(ctrlLeft),         ex(altLeft)},
    {Fn::home,      ex(home),      ex(home),          ex(ctrlHome),         ex(altHome)},
    {Fn::end,       ex(end),       ex(end),           ex(ctrlEnd),          ex(altEnd)},
    {Fn::pageUp,    ex(pageUp),    ex(pageUp),        ex(ctrlPageUp),       ex(altPageUp)},
    {Fn::pageDown,  ex(pageDown),  ex(pageDown),      ex(ctrlPageDown),     ex(altPageDown)},
    {Fn::insert,    ex(insert),    ex(insert),        ex(ctrlInsert),       ex(altInsert)},
    {Fn::del,       ex(del),       ex(del),           ex(ctrlDelete),       ex(altDelete)},
    {Fn::center,    ex(center),    ex(center),        ex(ctrlCenter),       none},
    {Fn::f1,        ex(f1),        ex(shiftF1),       ex(ctrlF1),           ex(altF1)},
    {Fn::f2,        ex(f1 + 1),    ex(shiftF1 + 1),   ex(ctrlF1 + 1),       ex(altF1 + 1)},
    {Fn::f3,        ex(f1 + 2),    ex(shiftF1 + 2),   ex(ctrlF1 + 2),       ex(altF1 + 2)},
    {Fn::f4,        ex(f1 + 3),    ex(shiftF1 + 3),   ex(ctrlF1 + 3),       ex(altF1 + 3)},
    {Fn::f5,        ex(f1 + 4),    ex(shiftF1 + 4),   ex(ctrlF1 + 4),       ex(altF1 + 4)},
    {Fn::f6,        ex(f1 + 5),    ex(shiftF1 + 5),   ex(ctrlF1 + 5),       ex(altF1 + 5)},
    {Fn::f7,        ex(f1 + 6),    ex(shiftF1 + 6),   ex(ctrlF1 + 6),       ex(altF1 + 6)},
    {Fn::f8,        ex(f1 + 7),    ex(shiftF1 + 7),   ex(ctrlF1 + 7),       ex(altF1 + 7)},
    {Fn::f9,        ex(f1 + 8),    ex(shiftF1 + 8),   ex(ctrlF1 + 8),       ex(altF1 + 8)},
    {Fn::f10,       ex(f10),       ex(shiftF10),      ex(ctrlF10),          ex(altF10)},
    {Fn::f11,       ex(f11),       ex(shiftF11),      ex(ctrlF11),          ex(altF11)},
    {Fn::f12,       ex(f12),       ex(shiftF12),      ex(ctrlF12),          ex(altF12)},
    {Fn::tab,       ch(9),         ex(shiftTab),      ex(ctrlTab),          ex(altTab)},
    {Fn::enter,     ch(13),        ch(13),            ch(10),               ex(altEnter)},
    {Fn::esc,       ch(27),        ch(27),            ch(27),               ex(altEsc)},
    {Fn::backspace, ch(8),         ch(8),             ch(127),              ex(altBackspace)},
    // The keypad with Num Lock on: its digits are text; Alt with them is the
    // PC's way of typing a code, which a terminal cannot pass on.
    {Fn::kp0,       ch('0'),       ch('0'),           none,                 none},
    {Fn::kp1,       ch('1'),       ch('1'),           none,                 none},
    {Fn::kp2,       ch('2'),       ch('2'),           none,                 none},
    {Fn::kp3,       ch('3'),       ch('3'),           none,                 none},
    {Fn::kp4,       ch('4'),       ch('4'),           none,                 none},
    {Fn::kp5,       ch('5'),       ch('5'),           none,                 none},
    {Fn::kp6,       ch('6'),       ch('6'),           none,                 none},
    {Fn::kp7,       ch('7'),       ch('7'),           none,                 none},
    {Fn::kp8,       ch('8'),       ch('8'),           none,                 none},
    {Fn::kp9,       ch('9'),       ch('9'),           none,                 none},
    {Fn::kpDot,     ch('.'),       ch('.'),           none,                 none},
    {Fn::kpComma,   ch(','),       ch(','),           none,                 none},
    {Fn::kpEqual,   ch('='),       ch('='),           none,                 none},
    {Fn::kpSlash,   ch('/'),       ch('/'),           ex(ctrlKeypadSlash),  ex(altKeypadSlash)},
    {Fn::kpStar,    ch('*'),       ch('*'),           ex(ctrlKeypadStar),   ex(altKeypadStar)},
    {Fn::kpMinus,   ch('-'),       ch('-'),           ex(ctrlKeypadMinus),  ex(altKeypadMinus)},
    {Fn::kpPlus,    ch('+'),       ch('+'),           ex(ctrlKeypadPlus),   ex(altKeypadPlus)},
    {Fn::kpEnter,   ch(13),        ch(13),            ch(10),               ex(altKeypadEnter)},
    // PrtSc alone prints the screen and Pause pauses: neither is a key to a
    // program. With Ctrl they are Ctrl-PrtSc and Ctrl-Break.
    {Fn::printScreen, none,        none,              ex(ctrlPrtSc),        none},
    {Fn::pause,       none,        none,              Key::ctrlBreak(),     none},
};
// clang-format on

constexpr bool rowsInOrder() {
  if (std::size(kFnRows) != static_cast<std::size_t>(Fn::count)) return false;
  for (std::size_t i = 0; i < std::size(kFnRows); ++i)
    if (static_cast<std::size_t>(kFnRows[i].fn) != i) return false;
  return true;
}
static_assert(rowsInOrder(), "kFnRows must list every Fn once, in order");

// Alt with a character key gives that key's scan code. Terminals send the
// character the key makes, so this reads it back on the US layout, shifted
// or not (the PC gives Alt-Shift-1 the code of Alt-1).
struct AltGroup {
  std::string_view characters;
  std::uint8_t firstScan;
  bool consecutive;  // one scan code per character, counting up; else all share one
};

// clang-format off
constexpr AltGroup kAltGroups[] = {
    {"QWERTYUIOP", altQ, true},  {"qwertyuiop", altQ, true},
    {"ASDFGHJKL",  altA, true},  {"asdfghjkl",  altA, true},
    {"ZXCVBNM",    altZ, true},  {"zxcvbnm",    altZ, true},
    {"1234567890", alt1, true},  {"!@#$%^&*()", alt1, true},
    {"-_",   altMinus,       false}, {"=+",   altEquals,       false},
    {"[{",   altLeftBracket, false}, {"]}",   altRightBracket, false},
    {";:",   altSemicolon,   false}, {"'\"",  altQuote,        false},
    {"`~",   altBackquote,   false}, {"\\|",  altBackslash,    false},
    {",<",   altComma,       false}, {".>",   altPeriod,       false},
    {"/?",   altSlash,       false},
};
// clang-format on

constexpr std::array<std::uint8_t, 128> kAltScan = [] {
  std::array<std::uint8_t, 128> table{};
  for (const AltGroup& g : kAltGroups)
    for (std::size_t i = 0; i < g.characters.size(); ++i)
      table[static_cast<unsigned char>(g.characters[i])] =
          static_cast<std::uint8_t>(g.firstScan + (g.consecutive ? i : 0));
  return table;
}();

// Ctrl with a character key, beyond Ctrl-A to Ctrl-Z (codes 1-26).
struct CtrlRow {
  char32_t character;
  std::optional<Key> key;
};

constexpr CtrlRow kCtrlRows[] = {
    {'2', ex(ctrl2)}, {'@', ex(ctrl2)}, {' ', ch(' ')}, {'[', ch(27)}, {'\\', ch(28)},
    {']', ch(29)},    {'6', ch(30)},    {'^', ch(30)},  {'-', ch(31)}, {'_', ch(31)},
};

}  // namespace

std::optional<Key> textKey(char32_t c, unsigned mods) {
  if (mods & kAlt) {
    if (c == ' ') return ch(' ');
    if (c < 128 && kAltScan[c] != 0) return ex(kAltScan[c]);
    return none;
  }
  if (mods & kCtrl) {
    if (c >= 'a' && c <= 'z') return ch(static_cast<int>(c - 'a' + 1));
    if (c >= 'A' && c <= 'Z') return ch(static_cast<int>(c - 'A' + 1));
    for (const CtrlRow& row : kCtrlRows)
      if (row.character == c) return row.key;
    return none;
  }
  if ((mods & kShift) && c >= 'a' && c <= 'z') c -= 'a' - 'A';
  const std::optional<std::uint8_t> code = cp437::fromUnicode(c);
  if (!code || *code == 0) return none;
  // Text that code page 437 shows as a control code's glyph (♪ for 13, ☺
  // for 1, ⌂ for 127): a character typed, never the key that sends the code.
  if (*code < 0x20 || *code == 0x7F) return Key::glyph(*code);
  return Key::character(*code);
}

std::optional<Key> pcKey(const Press& p) {
  if (!p.isFn) return textKey(p.character, p.mods);
  const FnRow& row = kFnRows[static_cast<std::size_t>(p.fn)];
  if (p.mods & kAlt) return row.alt;
  if (p.mods & kCtrl) return row.ctrl;
  if (p.mods & kShift) return row.shift;
  return row.plain;
}

// xterm's modifier parameter: 1 + the sum of Shift 1, Alt 2, Ctrl 4, Meta 8.
// kitty counts Super 8, Hyper 16, Meta 32, Caps Lock 64, Num Lock 128. The PC
// has only Alt, so Meta (and kitty's Super) count as Alt; the locks are not
// modifiers of a key.
unsigned modsFromParameter(long m) {
  if (m <= 1) return 0;
  const unsigned bits = static_cast<unsigned>(m - 1);
  unsigned mods = bits & (kShift | kAlt | kCtrl);
  if (bits & (8u | 32u)) mods |= kAlt;
  return mods;
}

}  // namespace crform::platform::keymap
