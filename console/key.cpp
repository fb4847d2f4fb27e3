#include "console/key.hpp"

#include <charconv>

namespace crform {
namespace {

struct CodeName {
  std::uint8_t code;
  std::string_view name;
};

using namespace scan;

// Every extended key the console knows by name, by the keyboard's groups.
// clang-format off
constexpr CodeName kScanNames[] = {
    {ctrl2,        "Ctrl-2"},     {shiftTab,   "Shift-Tab"},
    // Alt with the letters, the punctuation keys and the keys around them.
    {altQ, "Alt-Q"}, {altW, "Alt-W"}, {altE, "Alt-E"}, {altR, "Alt-R"}, {altT, "Alt-T"},
    {altY, "Alt-Y"}, {altU, "Alt-U"}, {altI, "Alt-I"}, {altO, "Alt-O"}, {altP, "Alt-P"},
    {altA, "Alt-A"}, {altS, "Alt-S"}, {altD, "Alt-D"}, {altF, "Alt-F"}, {altG, "Alt-G"},
    {altH, "Alt-H"}, {altJ, "Alt-J"}, {altK, "Alt-K"}, {altL, "Alt-L"},
    {altZ, "Alt-Z"}, {altX, "Alt-X"}, {altC, "Alt-C"}, {altV, "Alt-V"}, {altB, "Alt-B"},
    {altN, "Alt-N"}, {altM, "Alt-M"},
    {altLeftBracket, "Alt-["},    {altRightBracket, "Alt-]"},  {altSemicolon, "Alt-;"},
    {altQuote,       "Alt-'"},    {altBackquote,    "Alt-`"},  {altBackslash, "Alt-\\"},
    {altComma,       "Alt-,"},    {altPeriod,       "Alt-."},  {altSlash,     "Alt-/"},
    {altEsc,         "Alt-Esc"},  {altBackspace, "Alt-Backspace"},
    {altEnter,       "Alt-Enter"},{altTab,       "Alt-Tab"},   {ctrlTab,      "Ctrl-Tab"},
    // The top row.
    {alt1,     "Alt-1"}, {alt1 + 1, "Alt-2"}, {alt1 + 2, "Alt-3"}, {alt1 + 3, "Alt-4"},
    {alt1 + 4, "Alt-5"}, {alt1 + 5, "Alt-6"}, {alt1 + 6, "Alt-7"}, {alt1 + 7, "Alt-8"},
    {alt1 + 8, "Alt-9"}, {alt0,     "Alt-0"}, {altMinus, "Alt-Minus"}, {altEquals, "Alt-Equals"},
    // The function keys.
    {f1,      "F1"},       {f1 + 1,      "F2"},       {f1 + 2,      "F3"},
    {f1 + 3,  "F4"},       {f1 + 4,      "F5"},       {f1 + 5,      "F6"},
    {f1 + 6,  "F7"},       {f1 + 7,      "F8"},       {f1 + 8,      "F9"},
    {f10,     "F10"},      {f11,         "F11"},      {f12,         "F12"},
    {shiftF1,     "Shift-F1"},  {shiftF1 + 1, "Shift-F2"},  {shiftF1 + 2, "Shift-F3"},
    {shiftF1 + 3, "Shift-F4"},  {shiftF1 + 4, "Shift-F5"},  {shiftF1 + 5, "Shift-F6"},
    {shiftF1 + 6, "Shift-F7"},  {shiftF1 + 7, "Shift-F8"},  {shiftF1 + 8, "Shift-F9"},
    {shiftF10,    "Shift-F10"}, {shiftF11,    "Shift-F11"}, {shiftF12,    "Shift-F12"},
    {ctrlF1,      "Ctrl-F1"},   {ctrlF1 + 1,  "Ctrl-F2"},   {ctrlF1 + 2,  "Ctrl-F3"},
    {ctrlF1 + 3,  "Ctrl-F4"},   {ctrlF1 + 4,  "Ctrl-F5"},   {ctrlF1 + 5,  "Ctrl-F6"},
    {ctrlF1 + 6,  "Ctrl-F7"},   {ctrlF1 + 7,  "Ctrl-F8"},   {ctrlF1 + 8,  "Ctrl-F9"},
    {ctrlF10,     "Ctrl-F10"},  {ctrlF11,     "Ctrl-F11"},  {ctrlF12,     "Ctrl-F12"},
    {altF1,       "Alt-F1"},    {altF1 + 1,   "Alt-F2"},    {altF1 + 2,   "Alt-F3"},
    {altF1 + 3,   "Alt-F4"},    {altF1 + 4,   "Alt-F5"},    {altF1 + 5,   "Alt-F6"},
    {altF1 + 6,   "Alt-F7"},    {altF1 + 7,   "Alt-F8"},    {altF1 + 8,   "Alt-F9"},
    {altF10,      "Alt-F10"},   {altF11,      "Alt-F11"},   {altF12,      "Alt-F12"},
    // The cursor block and the keypad, plain and with Ctrl or Alt.
    {home,     "Home"},      {ctrlHome,     "Ctrl-Home"},  {altHome,     "Alt-Home"},
    {up,       "Up"},        {ctrlUp,       "Ctrl-Up"},    {altUp,       "Alt-Up"},
    {pageUp,   "PgUp"},      {ctrlPageUp,   "Ctrl-PgUp"},  {altPageUp,   "Alt-PgUp"},
    {left,     "Left"},      {ctrlLeft,     "Ctrl-Left"},  {altLeft,     "Alt-Left"},
    {center,   "Center"},    {ctrlCenter,   "Ctrl-Center"},
    {right,    "Right"},     {ctrlRight,    "Ctrl-Right"}, {altRight,    "Alt-Right"},
    {end,      "End"},       {ctrlEnd,      "Ctrl-End"},   {altEnd,      "Alt-End"},
    {down,     "Down"},      {ctrlDown,     "Ctrl-Down"},  {altDown,     "Alt-Down"},
    {pageDown, "PgDn"},      {ctrlPageDown, "Ctrl-PgDn"},  {altPageDown, "Alt-PgDn"},
    {insert,   "Ins"},       {ctrlInsert,   "Ctrl-Ins"},   {altInsert,   "Alt-Ins"},
    {del,      "Del"},       {ctrlDelete,   "Ctrl-Del"},   {altDelete,   "Alt-Del"},
    {ctrlKeypadSlash, "Ctrl-Keypad/"}, {altKeypadSlash, "Alt-Keypad/"},
    {ctrlKeypadStar,  "Ctrl-Keypad*"}, {altKeypadStar,  "Alt-Keypad*"},
    {ctrlKeypadMinus, "Ctrl-Keypad-"}, {altKeypadMinus, "Alt-Keypad-"},
    {ctrlKeypadPlus,  "Ctrl-Keypad+"}, {altKeypadPlus,  "Alt-Keypad+"},
    {altKeypadEnter,  "Alt-KeypadEnter"},
    {ctrlPrtSc,       "Ctrl-PrtSc"},
};

// The character codes with names of their own; the other control codes are
// Ctrl with a letter.
constexpr CodeName kCharacterNames[] = {
    {8,  "Backspace"}, {9,  "Tab"}, {10, "Ctrl-Enter"},
    {13, "Enter"},     {27, "Esc"}, {32, "Space"},
};
// clang-format on

std::optional<std::string_view> nameIn(const auto& table, std::uint8_t code) {
  for (const CodeName& row : table)
    if (row.code == code) return row.name;
  return std::nullopt;
}

std::optional<std::uint8_t> codeIn(const auto& table, std::string_view name) {
  for (const CodeName& row : table)
    if (row.name == name) return row.code;
  return std::nullopt;
}

// "prefix" followed by a number 0-255 and nothing else.
std::optional<std::uint8_t> numberAfter(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  unsigned value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (name.empty() || error != std::errc() || end != name.data() + name.size() || value > 255)
    return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// The names are built by appending: g++ 12 warns falsely (-Wrestrict) about
// a literal + std::string concatenation once optimised.
std::string numbered(std::string_view prefix, std::uint8_t code) {
  std::string name(prefix);
  name += std::to_string(code);
  return name;
}

}  // namespace

std::string toString(const Key& key) {
  const std::uint8_t c = key.code;
  switch (key.kind) {
    case Key::Kind::ctrlBreak: return "Ctrl-Break";
    case Key::Kind::extended:
      if (const auto name = nameIn(kScanNames, c)) return std::string(*name);
      return numbered("Scan-", c);
    case Key::Kind::character: break;
  }
  if (key.typedAsGlyph) return numbered("Glyph-", c);
  if (const auto name = nameIn(kCharacterNames, c)) return std::string(*name);
  if (c >= 1 && c <= 26) {
    std::string name = "Ctrl-";
    name += static_cast<char>('A' + c - 1);
    return name;
  }
  if (c >= 33 && c < 127) return std::string(1, static_cast<char>(c));
  return numbered("Char-", c);
}

std::optional<Key> keyNamed(std::string_view name) {
  if (name == "Ctrl-Break") return Key::ctrlBreak();
  if (const auto code = codeIn(kCharacterNames, name)) return Key::character(*code);
  if (const auto scan = codeIn(kScanNames, name)) return Key::extended(*scan);
  if (name.size() == 6 && name.starts_with("Ctrl-") && name[5] >= 'A' && name[5] <= 'Z')
    return Key::character(static_cast<std::uint8_t>(name[5] - 'A' + 1));
  if (name.size() == 1 && name[0] >= 33 && name[0] < 127)
    return Key::character(static_cast<std::uint8_t>(name[0]));
  if (const auto code = numberAfter(name, "Char-")) return Key::character(*code);
  if (const auto code = numberAfter(name, "Glyph-")) return Key::glyph(*code);
  if (const auto scan = numberAfter(name, "Scan-")) return Key::extended(*scan);
  return std::nullopt;
}

bool isReportedScanCode(std::uint8_t s) {
  return s == ctrl2 || s == shiftTab || (s >= altQ && s <= altP) || (s >= altA && s <= altL) ||
         (s >= altZ && s <= altM) || (s >= f1 && s <= f10) || (s >= home && s <= pageUp) ||
         s == left || s == right || (s >= end && s <= del) || (s >= shiftF1 && s <= altF12);
}

}  // namespace crform
