#include "platform/terminal/terminal_dialects.hpp"

#include <cstddef>

namespace crform::platform::keymap {
namespace {

// CSI X and CSI 1;m X; SS3 X (the cursor keys and keypad in application
// mode, F1-F4 everywhere) and SS3 m X; CSI [ X.
// clang-format off
constexpr FinalRow kFinals[] = {
    // xterm, VTE, konsole, tmux, screen, kitty; the Linux console for CSI A-D.
    {'A', kCsiOrSs3, Fn::up,     0},
    {'B', kCsiOrSs3, Fn::down,   0},
    {'C', kCsiOrSs3, Fn::right,  0},
    {'D', kCsiOrSs3, Fn::left,   0},
    {'H', kCsiOrSs3, Fn::home,   0},
    {'F', kCsiOrSs3, Fn::end,    0},
    {'E', kCsiOrSs3, Fn::center, 0},  // the keypad's 5 with Num Lock off
    {'P', kCsiOrSs3, Fn::f1,     0},
    {'Q', kCsiOrSs3, Fn::f2,     0},
    {'R', kCsiOrSs3, Fn::f3,     0},
    {'S', kCsiOrSs3, Fn::f4,     0},
    {'Z', kCsi,      Fn::tab,    kShift},  // back tab: Shift-Tab everywhere
    // The Linux console's keypad 5, and its F1-F5.
    {'G', kCsi,      Fn::center, 0},
    {'A', kLinuxCsi, Fn::f1,     0},
    {'B', kLinuxCsi, Fn::f2,     0},
    {'C', kLinuxCsi, Fn::f3,     0},
    {'D', kLinuxCsi, Fn::f4,     0},
    {'E', kLinuxCsi, Fn::f5,     0},
    // rxvt: Shift with the arrows after CSI, Ctrl after SS3.
    {'a', kCsi,      Fn::up,     kShift},
    {'b', kCsi,      Fn::down,   kShift},
    {'c', kCsi,      Fn::right,  kShift},
    {'d', kCsi,      Fn::left,   kShift},
    {'a', kSs3,      Fn::up,     kCtrl},
    {'b', kSs3,      Fn::down,   kCtrl},
    {'c', kSs3,      Fn::right,  kCtrl},
    {'d', kSs3,      Fn::left,   kCtrl},
    // VT100 application keypad.
    {'M', kSs3,      Fn::kpEnter, 0},
    {'X', kSs3,      Fn::kpEqual, 0},
    {'j', kSs3,      Fn::kpStar,  0},
    {'k', kSs3,      Fn::kpPlus,  0},
    {'l', kSs3,      Fn::kpComma, 0},
    {'m', kSs3,      Fn::kpMinus, 0},
    {'n', kSs3,      Fn::kpDot,   0},
    {'o', kSs3,      Fn::kpSlash, 0},
    {'p', kSs3,      Fn::kp0,     0},
    {'q', kSs3,      Fn::kp1,     0},
    {'r', kSs3,      Fn::kp2,     0},
    {'s', kSs3,      Fn::kp3,     0},
    {'t', kSs3,      Fn::kp4,     0},
    {'u', kSs3,      Fn::kp5,     0},
    {'v', kSs3,      Fn::kp6,     0},
    {'w', kSs3,      Fn::kp7,     0},
    {'x', kSs3,      Fn::kp8,     0},
    {'y', kSs3,      Fn::kp9,     0},
};
// clang-format on

// What BBS clients send where the rows above read something else or
// nothing; taken only from a BBS caller (bbsClient), and before the rows
// above.
// clang-format off
constexpr FinalRow kBbsFinals[] = {
    // ANSI-BBS as CTerm (SyncTERM) sends it in its key table, and as its
    // terminfo entry (syncterm -T) lists it: kich1 CSI @, kend CSI K,
    // kpp CSI V, knp CSI U. qodem's ANSI keys and icy_term's send the same.
    {'@', kCsi,     Fn::insert,   0},
    {'K', kCsi,     Fn::end,      0},  // st's Shift-End, the same PC key
    {'V', kCsi,     Fn::pageUp,   0},
    {'U', kCsi,     Fn::pageDown, 0},
    // qodem (ANSI emulation) and SyncTERM 1.x: F1-F4 as SS3 P-S, F5 as SS3 t.
    {'t', kSs3,     Fn::f5,       0},
    // icy_term: F1-F5 as CSI O P to CSI O T.
    {'P', kIcyCsiO, Fn::f1,       0},
    {'Q', kIcyCsiO, Fn::f2,       0},
    {'R', kIcyCsiO, Fn::f3,       0},
    {'S', kIcyCsiO, Fn::f4,       0},
    {'T', kIcyCsiO, Fn::f5,       0},
};
// clang-format on

}  // namespace

const FinalRow* findFinal(Introducer introducer, char final, bool bbsClient) {
  if (bbsClient)
    for (const FinalRow& row : kBbsFinals)
      if ((row.after & introducer) != 0 && row.final == final) return &row;
  for (const FinalRow& row : kFinals)
    if ((row.after & introducer) != 0 && row.final == final) return &row;
  return nullptr;
}

namespace {

// st's editing keys outside keypad-transmit mode (before smkx, or after
// another program's rmkx), each as the whole sequence: st sends the VT100
// editing functions themselves (insert mode on, delete a character, erase
// in display or line) where other terminals send CSI n ~. In transmit mode
// st sends CSI 2~, CSI 3~, CSI 1~, CSI 4~ like the rest. Bare CSI P is
// st's Delete; F1 with a modifier stays CSI 1 ; m P.

// clang-format off
constexpr WholeCsiRow kStLocalKeys[] = {
    {"4", 'h', Fn::insert, 0},       // Insert
    {"4", 'l', Fn::insert, kShift},  // Shift-Insert
    {"",  'L', Fn::insert, kCtrl},   // Ctrl-Insert
    {"",  'P', Fn::del,    0},       // Delete
    {"2", 'K', Fn::del,    kShift},  // Shift-Delete
    {"",  'M', Fn::del,    kCtrl},   // Ctrl-Delete
    {"2", 'J', Fn::home,   kShift},  // Shift-Home
    {"",  'K', Fn::end,    kShift},  // Shift-End
    {"",  'J', Fn::end,    kCtrl},   // Ctrl-End
};
// clang-format on

}  // namespace

const WholeCsiRow* findWholeCsi(std::string_view params, char final) {
  for (const WholeCsiRow& row : kStLocalKeys)
    if (row.params == params && row.final == final) return &row;
  return nullptr;
}

namespace {

struct NumberRow {
  long number;
  Fn fn;
  unsigned mods;
};

// CSI n ~ (VT220), CSI n;m ~ (xterm), and rxvt's CSI n $ / ^ / @.
constexpr NumberRow kTildeNumbers[] = {
    // VT220 editing keypad: Find and Select sit where the PC has Home and End.
    {1, Fn::home, 0},
    {2, Fn::insert, 0},
    {3, Fn::del, 0},
    {4, Fn::end, 0},
    {5, Fn::pageUp, 0},
    {6, Fn::pageDown, 0},
    // rxvt's Home and End.
    {7, Fn::home, 0},
    {8, Fn::end, 0},
    // F1-F4 as rxvt, PuTTY and old xterm send them; F5-F12 everywhere.
    {11, Fn::f1, 0},
    {12, Fn::f2, 0},
    {13, Fn::f3, 0},
    {14, Fn::f4, 0},
    {15, Fn::f5, 0},
    {17, Fn::f6, 0},
    {18, Fn::f7, 0},
    {19, Fn::f8, 0},
    {20, Fn::f9, 0},
    {21, Fn::f10, 0},
    {23, Fn::f11, 0},
    {24, Fn::f12, 0},
    // rxvt and the Linux console send Shift-F1 to Shift-F10 as the VT220's F11
    // to F20. Shift-F1 and Shift-F2 cannot be told from F11 and F12 there;
    // those two numbers stay F11 and F12, as xterm means them.
    {25, Fn::f3, kShift},
    {26, Fn::f4, kShift},
    {28, Fn::f5, kShift},
    {29, Fn::f6, kShift},
    {31, Fn::f7, kShift},
    {32, Fn::f8, kShift},
    {33, Fn::f9, kShift},
    {34, Fn::f10, kShift},
    // kitty's keypad 5.
    {57427, Fn::center, 0},
};

// rxvt puts the modifiers in the last byte instead of a parameter.
struct SuffixRow {
  char final;
  unsigned mods;
};
constexpr SuffixRow kRxvtSuffixes[] = {
    {'~', 0}, {'$', kShift}, {'^', kCtrl}, {'@', kCtrl | kShift}};

// kitty's key numbers (CSI n;m u), and xterm's modifyOtherKeys (CSI 27;m;n ~),
// for keys that make no text. Any other number is a character's code point.
constexpr NumberRow kKeyNumbers[] = {
    {8, Fn::backspace, 0},    {9, Fn::tab, 0},         {13, Fn::enter, 0},
    {27, Fn::esc, 0},         {127, Fn::backspace, 0}, {57361, Fn::printScreen, 0},
    {57362, Fn::pause, 0},    {57399, Fn::kp0, 0},     {57400, Fn::kp1, 0},
    {57401, Fn::kp2, 0},      {57402, Fn::kp3, 0},     {57403, Fn::kp4, 0},
    {57404, Fn::kp5, 0},      {57405, Fn::kp6, 0},     {57406, Fn::kp7, 0},
    {57407, Fn::kp8, 0},      {57408, Fn::kp9, 0},     {57409, Fn::kpDot, 0},
    {57410, Fn::kpSlash, 0},  {57411, Fn::kpStar, 0},  {57412, Fn::kpMinus, 0},
    {57413, Fn::kpPlus, 0},   {57414, Fn::kpEnter, 0}, {57415, Fn::kpEqual, 0},
    {57416, Fn::kpComma, 0},  {57417, Fn::left, 0},    {57418, Fn::right, 0},
    {57419, Fn::up, 0},       {57420, Fn::down, 0},    {57421, Fn::pageUp, 0},
    {57422, Fn::pageDown, 0}, {57423, Fn::home, 0},    {57424, Fn::end, 0},
    {57425, Fn::insert, 0},   {57426, Fn::del, 0},     {57427, Fn::center, 0},
};
// kitty numbers the keys without text from here up (locks, F13-F35, media
// keys, the modifier keys themselves); those not listed above are dropped.
constexpr long kPrivateKeysFirst = 57344, kPrivateKeysLast = 63743;

template <typename Row, std::size_t N, typename Field>
const Row* findRow(const Row (&table)[N], Field Row::*member, Field value) {
  for (const Row& row : table)
    if (row.*member == value) return &row;
  return nullptr;
}

// The modifiers in field `index` (m, or m:event). Nothing for a key release
// (kitty's event type 3), which is not a key press.
std::optional<unsigned> modifierField(const Parameters& p, std::size_t index) {
  if (p.get(index, 1) == 3) return std::nullopt;
  return modsFromParameter(p.get(index));
}

// A key number of kitty's CSI u form or of modifyOtherKeys.
std::optional<Key> numberedKey(long number, unsigned mods) {
  if (const NumberRow* row = findRow(kKeyNumbers, &NumberRow::number, number))
    return pcKey(fnPress(row->fn, row->mods | mods));
  if (number >= kPrivateKeysFirst && number <= kPrivateKeysLast) return none;
  if (number < 32 || number == 127 || number > 0x10FFFF) return none;
  return textKey(static_cast<char32_t>(number), mods);
}

// CSI with the letter finals: no parameter, the modifier alone, or 1;m.
std::optional<unsigned> letterModifiers(const Parameters& p) {
  switch (p.count()) {
    case 0: return 0u;
    case 1: return modifierField(p, 0);
    case 2:
      if (p.get(0) != kAbsent && p.get(0) != 1) return std::nullopt;
      return modifierField(p, 1);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<Key> csiKey(const Parameters& p, char final, unsigned prefixMods, bool bbsClient) {
  if (!p.valid || p.privateMarker) return none;
  if (const FinalRow* row = findFinal(kCsi, final, bbsClient)) {
    const std::optional<unsigned> mods = letterModifiers(p);
    if (!mods) return none;
    return pcKey(fnPress(row->fn, row->mods | *mods | prefixMods));
  }
  if (final == 'u') {
    if (p.count() < 1 || p.count() > 3) return none;
    const std::optional<unsigned> mods = modifierField(p, 1);
    if (!mods) return none;
    return numberedKey(p.get(0), *mods | prefixMods);
  }
  const SuffixRow* suffix = findRow(kRxvtSuffixes, &SuffixRow::final, final);
  if (!suffix || p.count() < 1) return none;
  if (final == '~' && p.get(0) == 27 && p.count() == 3) {  // modifyOtherKeys
    const std::optional<unsigned> mods = modifierField(p, 1);
    if (!mods) return none;
    return numberedKey(p.get(2), *mods | prefixMods);
  }
  const NumberRow* row = findRow(kTildeNumbers, &NumberRow::number, p.get(0));
  if (!row) return none;
  unsigned mods = row->mods | suffix->mods | prefixMods;
  if (p.count() == 2 && final == '~') {
    const std::optional<unsigned> m = modifierField(p, 1);
    if (!m) return none;
    mods |= *m;
  } else if (p.count() != 1) {
    return none;
  }
  return pcKey(fnPress(row->fn, mods));
}

std::optional<Key> ss3Key(const Parameters& p, char final, unsigned prefixMods, bool bbsClient) {
  if (!p.valid || p.privateMarker) return none;
  const FinalRow* row = findFinal(kSs3, final, bbsClient);
  if (!row) return none;
  const std::optional<unsigned> mods = letterModifiers(p);
  if (!mods) return none;
  return pcKey(fnPress(row->fn, row->mods | *mods | prefixMods));
}

}  // namespace crform::platform::keymap
