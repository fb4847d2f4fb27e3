#include "platform/terminal/terminal_keys.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "console/cp437.hpp"

namespace crform::platform {
namespace {

// ---------------------------------------------------------------------------
// What a terminal reports: a key that makes no text (Fn) or a character, with
// the modifiers held. Every dialect below decodes to this, and one function
// (pcKey) turns it into the key a PC keyboard gives for the same press.

// Modifier bits, as xterm's modifier parameter minus one counts them.
enum Mod : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

// clang-format off
enum class Fn : std::uint8_t {
  up, down, right, left, home, end, pageUp, pageDown, insert, del, center,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  tab, enter, esc, backspace,
  kp0, kp1, kp2, kp3, kp4, kp5, kp6, kp7, kp8, kp9,
  kpDot, kpComma, kpEqual, kpSlash, kpStar, kpMinus, kpPlus, kpEnter,
  printScreen, pause,
  count
};
// clang-format on

struct Press {
  bool isFn = false;
  Fn fn = Fn::up;
  char32_t character = 0;
  unsigned mods = 0;
};

constexpr Press fnPress(Fn fn, unsigned mods = 0) {
  return {true, fn, 0, mods};
}
constexpr Press textPress(char32_t c, unsigned mods = 0) {
  return {false, Fn::up, c, mods};
}

constexpr std::optional<Key> none = std::nullopt;
constexpr std::optional<Key> ch(int c) {
  return Key::character(static_cast<std::uint8_t>(c));
}
constexpr std::optional<Key> ex(std::uint8_t s) {
  return Key::extended(s);
}

// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// The dialects. Each table maps what follows CSI (Esc [) or SS3 (Esc O) to a
// key, with the modifiers the sequence implies; a modifier parameter and an
// Esc prefix add to them.

// What a final byte follows: CSI (Esc [), SS3 (Esc O), the Linux
// console's CSI [, or icy_term's CSI O.
enum Introducer : unsigned {
  kCsi = 1,
  kSs3 = 2,
  kCsiOrSs3 = kCsi | kSs3,
  kLinuxCsi = 4,
  kIcyCsiO = 8,
};

struct FinalRow {
  char final;
  unsigned after;  // Introducer bits
  Fn fn;
  unsigned mods;
};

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

const FinalRow* findFinal(Introducer introducer, char final, bool bbsClient = false) {
  if (bbsClient)
    for (const FinalRow& row : kBbsFinals)
      if ((row.after & introducer) != 0 && row.final == final) return &row;
  for (const FinalRow& row : kFinals)
    if ((row.after & introducer) != 0 && row.final == final) return &row;
  return nullptr;
}

// st's editing keys outside keypad-transmit mode (before smkx, or after
// another program's rmkx), each as the whole sequence: st sends the VT100
// editing functions themselves (insert mode on, delete a character, erase
// in display or line) where other terminals send CSI n ~. In transmit mode
// st sends CSI 2~, CSI 3~, CSI 1~, CSI 4~ like the rest. Bare CSI P is
// st's Delete; F1 with a modifier stays CSI 1 ; m P.
struct WholeCsiRow {
  std::string_view params;
  char final;
  Fn fn;
  unsigned mods;
};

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

const WholeCsiRow* findWholeCsi(std::string_view params, char final) {
  for (const WholeCsiRow& row : kStLocalKeys)
    if (row.params == params && row.final == final) return &row;
  return nullptr;
}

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

// ---------------------------------------------------------------------------
// Parameters of a control sequence: fields split by ';', sub-fields by ':'.

constexpr long kAbsent = -1;

struct Parameters {
  bool valid = true;
  bool privateMarker = false;  // a leading < = > ?: a report, never a key
  std::vector<std::vector<long>> fields;

  std::size_t count() const { return fields.size(); }
  long get(std::size_t field, std::size_t sub = 0) const {
    if (field >= fields.size() || sub >= fields[field].size()) return kAbsent;
    return fields[field][sub];
  }
};

Parameters parseParameters(std::string_view bytes) {
  Parameters p;
  if (bytes.empty()) return p;
  if (bytes.front() >= '<' && bytes.front() <= '?') {
    p.privateMarker = true;
    bytes.remove_prefix(1);
  }
  p.fields.emplace_back(1, kAbsent);
  for (char c : bytes) {
    long& value = p.fields.back().back();
    if (c >= '0' && c <= '9') {
      value = std::min<long>((value == kAbsent ? 0 : value) * 10 + (c - '0'), 10'000'000);
    } else if (c == ';') {
      p.fields.emplace_back(1, kAbsent);
    } else if (c == ':') {
      p.fields.back().push_back(kAbsent);
    } else {
      p.valid = false;
    }
  }
  return p;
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

// ---------------------------------------------------------------------------
// The terminal's answers: what the start query asks for, in the forms
// terminals answer it.

using AnswerKind = TerminalAnswer::Kind;

bool isPrivateMarker(char c) {
  return c >= '<' && c <= '?';
}

// A CSI report (its parameters begin with a private marker) that answers the
// start query; nothing for any other.
std::optional<TerminalAnswer> csiAnswer(std::string_view params, char final) {
  if (params.empty() || !isPrivateMarker(params.front())) return std::nullopt;
  const char marker = params.front();
  const Parameters p = parseParameters(params);
  if (!p.valid) return std::nullopt;
  const auto valueOf = [&](std::size_t field) {
    const long v = p.get(field);
    return v == kAbsent ? 0 : static_cast<int>(v);
  };
  if (marker == '?' && final == 'c') return TerminalAnswer{AnswerKind::deviceAttributes, 0};
  // CTerm (SyncTERM) answers the primary device attributes in a form of its
  // own, CSI = 67;84;101;114;109;major;minor c ("CTerm" and its revision):
  // kept whole, for whoever asks which client this is.
  if (marker == '=' && final == 'c')
    return TerminalAnswer{AnswerKind::deviceAttributes, 0, "\x1b[" + std::string(params) + "c"};
  if (marker == '?' && final == 'u' && p.count() == 1)
    return TerminalAnswer{AnswerKind::kittyKeyFlags, valueOf(0)};
  if (marker == '>' && final == 'm' && p.get(0) == 4 && p.count() <= 2)
    return TerminalAnswer{AnswerKind::modifyOtherKeys, valueOf(1)};
  return std::nullopt;
}

// A cursor position report, CSI row ; column R (what CSI 6 n asks for):
// nothing unless it has the two plain numbers. ECMA-48 counts an absent or
// 0 parameter as 1.
std::optional<TerminalAnswer> cursorPositionAnswer(std::string_view params) {
  const Parameters p = parseParameters(params);
  if (!p.valid || p.privateMarker || p.count() != 2) return std::nullopt;
  if (p.fields[0].size() != 1 || p.fields[1].size() != 1) return std::nullopt;
  const auto position = [&](std::size_t field) {
    const long v = p.get(field);
    return v <= 0 ? 1 : static_cast<int>(v);
  };
  return TerminalAnswer{AnswerKind::cursorPosition, 0, {}, position(0), position(1)};
}

// The body of a device control string (between Esc P and ST) that answers
// the start query: XTVERSION's ">|" text, or the DECRQSS for DECSCUSR's
// "1$r" n " q", n a style 0-6. A refused request ("0$r") and anything
// garbled answer nothing.
std::optional<TerminalAnswer> deviceControlAnswer(std::string_view body) {
  // XTVERSION: ">|" and the text, printable ASCII.
  constexpr std::string_view kVersion = ">|";
  if (body.starts_with(kVersion)) {
    const std::string_view text = body.substr(kVersion.size());
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; }))
      return std::nullopt;
    return TerminalAnswer{AnswerKind::version, 0, std::string(text)};
  }
  constexpr std::string_view kValid = "1$r", kEnd = " q";
  if (body.size() != kValid.size() + 1 + kEnd.size()) return std::nullopt;
  if (!body.starts_with(kValid) || !body.ends_with(kEnd)) return std::nullopt;
  const char style = body[kValid.size()];
  if (style < '0' || style > '6') return std::nullopt;
  return TerminalAnswer{AnswerKind::cursorStyle, style - '0'};
}

// ---------------------------------------------------------------------------
// Splitting the byte stream into presses.

constexpr std::uint8_t kEsc = 0x1B;
// No key sequence comes near this; a longer one is thrown away as it arrives.
constexpr std::size_t kMaxSequence = 64;

constexpr bool isParameterByte(std::uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
constexpr bool isIntermediateByte(std::uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
constexpr bool isFinalByte(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

// One step of decoding: how many bytes the next item takes and the key it
// gives (none: dropped), or that it is not complete yet.
struct Step {
  std::size_t length = 0;
  std::optional<Key> key;
  bool incomplete = false;
  bool startSkipping = false;  // an overlong sequence: drop the rest of it too
  std::optional<TerminalAnswer> answer = std::nullopt;
  bool crLast = false;  // a BBS caller's CR, the last byte so far: its LF or NUL may follow
};

constexpr Step kIncomplete{0, none, true, false};
Step dropped(std::size_t length) {
  return {length, none, false, false};
}
Step emitted(std::size_t length, std::optional<Key> key) {
  return {length, key, false, false};
}
Step answered(std::size_t length, std::optional<TerminalAnswer> answer) {
  return {length, none, false, false, std::move(answer)};
}

struct Utf8Char {
  std::size_t length = 0;  // bytes taken (an invalid start: the bad bytes)
  std::optional<char32_t> codePoint;
  bool incomplete = false;
};

// One UTF-8 character at `pos`. Overlong forms, surrogates and values past
// U+10FFFF are invalid; an invalid sequence takes only its bad bytes, so the
// byte that broke it is read afresh.
Utf8Char readUtf8(std::string_view in, std::size_t pos, bool timedOut) {
  const auto lead = static_cast<std::uint8_t>(in[pos]);
  std::size_t size = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    cp = lead & 0x07;
  } else {
    return {1, std::nullopt, false};
  }
  for (std::size_t i = 1; i < size; ++i) {
    if (pos + i >= in.size()) {
      if (timedOut) return {i, std::nullopt, false};
      return {0, std::nullopt, true};
    }
    const auto b = static_cast<std::uint8_t>(in[pos + i]);
    std::uint8_t low = 0x80, high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) return {i, std::nullopt, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {size, cp, false};
}

class Scanner {
 public:
  explicit Scanner(const TerminalKeyOptions& options)
      : erase_(options.eraseByte),
        ctrlHTold_(options.ctrlHTold),
        bbs_(options.bbsClient),
        keepAnswers_(options.keepAnswers) {}

  Step scan(std::string_view in, bool timedOut) const {
    const auto b = static_cast<std::uint8_t>(in[0]);
    if (b == kEsc) return escape(in, timedOut);
    if (b == 0xFF) return breakMark(in, timedOut);
    if (bbs_) {
      if (b == 0) return doorway(in, timedOut);
      if (b == '\r') return bbsEnter(in);
      // Code page 437 as it is: the caller's client speaks nothing else.
      if (b >= 0x80) return emitted(1, Key::character(b));
    }
    if (b >= 0x80) {
      const Utf8Char u = readUtf8(in, 0, timedOut);
      if (u.incomplete) return kIncomplete;
      if (!u.codePoint) return dropped(u.length);
      return emitted(u.length, pcKey(textPress(*u.codePoint)));
    }
    return emitted(1, pcKey(bytePress(b)));
  }

 private:
  // A single byte other than Esc and 0x80-0xFF.
  Press bytePress(std::uint8_t b) const {
    if (bbs_ && (b == 0x08 || b == 0x7F)) return fnPress(Fn::backspace);
    if (b == erase_) return fnPress(Fn::backspace);
    if (b == 0x7F || (b == 0x08 && ctrlHTold_)) return fnPress(Fn::backspace, kCtrl);
    if (b == 0x08) return fnPress(Fn::backspace);  // Ctrl-H or Ctrl-Backspace
    if (b == '\t') return fnPress(Fn::tab);
    if (b == '\r') return fnPress(Fn::enter);
    if (b == '\n') return fnPress(Fn::enter, kCtrl);
    if (b == 0) return textPress('2', kCtrl);  // also Ctrl-Space and Ctrl-@
    if (b < 27) return textPress(static_cast<char32_t>('a' + b - 1), kCtrl);
    if (b == kEsc) return fnPress(Fn::esc);
    if (b < 32) return textPress(static_cast<char32_t>("\\]^_"[b - 28]), kCtrl);
    return textPress(b);
  }

  // Doorway mode: NUL and a PC scan code. A NUL alone, or before another
  // NUL or a PARMRK mark, is the Ctrl-2 it is locally.
  static Step doorway(std::string_view in, bool timedOut) {
    if (in.size() == 1) return timedOut ? emitted(1, ex(ctrl2)) : kIncomplete;
    const auto scanCode = static_cast<std::uint8_t>(in[1]);
    if (scanCode == 0 || scanCode == 0xFF) return emitted(1, ex(ctrl2));
    return emitted(2, Key::extended(scanCode));
  }

  // CR, CR LF or CR NUL: one Enter. A CR that ends the bytes so far is Enter
  // at once; its LF or NUL may still come (TerminalKeyDecoder::feed).
  static Step bbsEnter(std::string_view in) {
    if (in.size() >= 2 && (in[1] == '\n' || in[1] == '\0')) return emitted(2, ch(13));
    Step step = emitted(1, ch(13));
    step.crLast = in.size() == 1;
    return step;
  }

  Step escape(std::string_view in, bool timedOut) const {
    if (in.size() == 1) return timedOut ? emitted(1, pcKey(fnPress(Fn::esc))) : kIncomplete;
    const auto c = static_cast<std::uint8_t>(in[1]);
    // A BBS client sends no Alt with NUL or a code page 437 letter: Esc was
    // pressed on its own, and a doorway key or a letter follows.
    if (bbs_ && (c == 0 || c >= 0x80)) return emitted(1, pcKey(fnPress(Fn::esc)));
    if (c == '[') return csi(in, 2, 0, timedOut);
    if (c == 'O') return ss3(in, 2, 0, timedOut);
    if (c == kEsc) {
      // Esc Esc: Alt-Esc, or Alt in front of a sequence (rxvt's Alt-Up is
      // Esc Esc [ A).
      if (in.size() == 2) return timedOut ? emitted(2, pcKey(fnPress(Fn::esc, kAlt))) : kIncomplete;
      const auto d = static_cast<std::uint8_t>(in[2]);
      if (d == '[') return csi(in, 3, kAlt, timedOut);
      if (d == 'O') return ss3(in, 3, kAlt, timedOut);
      return emitted(2, pcKey(fnPress(Fn::esc, kAlt)));
    }
    if (c == 'P') {
      // Esc P and a parameter or intermediate byte other than a space (a
      // digit, XTVERSION's '>', DA3's '!'): a device control string, a
      // terminal's answer.
      if (in.size() == 2) return timedOut ? emitted(2, pcKey(textPress('P', kAlt))) : kIncomplete;
      const auto d = static_cast<std::uint8_t>(in[2]);
      if (d > 0x20 && d <= 0x3F) return deviceControlString(in, timedOut);
    }
    if (c == ']') {
      // Esc ] and a digit: an operating system command, such as a
      // terminal's answer about its colours (OSC 10, 11, 4) or clipboard
      // (OSC 52) that another program asked for; never keys.
      if (in.size() == 2) return timedOut ? emitted(2, pcKey(textPress(']', kAlt))) : kIncomplete;
      const auto d = static_cast<std::uint8_t>(in[2]);
      if (d >= '0' && d <= '9') return operatingSystemCommand(in, timedOut);
    }
    if (c >= 0x80) {
      // Alt with a character beyond ASCII: the PC has no key for it.
      const Utf8Char u = readUtf8(in, 1, timedOut);
      if (u.incomplete) return kIncomplete;
      return dropped(1 + u.length);
    }
    Press p = bytePress(c);
    p.mods |= kAlt;
    return emitted(2, pcKey(p));
  }

  // CSI: parameter bytes, intermediate bytes, one final byte. `start` is the
  // index after the introducer.
  Step csi(std::string_view in, std::size_t start, unsigned prefixMods, bool timedOut) const {
    std::size_t pos = start;
    if (pos == in.size()) {
      if (!timedOut) return kIncomplete;
      // Esc [ alone is Alt-[.
      return prefixMods ? dropped(pos) : emitted(pos, pcKey(textPress('[', kAlt)));
    }
    if (in[pos] == '[') {  // the Linux console's CSI [ A-E
      if (pos + 1 == in.size()) return timedOut ? dropped(in.size()) : kIncomplete;
      const auto f = static_cast<std::uint8_t>(in[pos + 1]);
      if (!isFinalByte(f)) return dropped(pos + 1);
      const FinalRow* row = findFinal(kLinuxCsi, static_cast<char>(f));
      return emitted(pos + 2, row ? pcKey(fnPress(row->fn, prefixMods)) : none);
    }
    while (pos < in.size() && isParameterByte(static_cast<std::uint8_t>(in[pos]))) ++pos;
    const std::string_view params = in.substr(start, pos - start);
    // rxvt ends Shift forms with '$', which is otherwise an intermediate byte
    // (as in a report: DECRPM's CSI ? n ; m $ y).
    const bool dollar =
        pos < in.size() && in[pos] == '$' && !params.empty() && !isPrivateMarker(params.front());
    const std::size_t intermediatesStart = pos;
    if (!dollar)
      while (pos < in.size() && isIntermediateByte(static_cast<std::uint8_t>(in[pos]))) ++pos;
    if (pos - start > kMaxSequence) return {pos, none, false, true};
    if (pos == in.size()) return timedOut ? dropped(pos) : kIncomplete;
    const auto f = static_cast<std::uint8_t>(in[pos]);
    if (dollar) return emitted(pos + 1, csiKey(parseParameters(params), '$', prefixMods, bbs_));
    if (!isFinalByte(f)) return dropped(pos);  // broken off: read that byte afresh
    if (pos != intermediatesStart) return dropped(pos + 1);
    if (!params.empty() && isPrivateMarker(params.front()))
      return answered(pos + 1, csiAnswer(params, static_cast<char>(f)));
    if (bbs_) {
      if (f == 'R' && keepAnswers_)
        if (std::optional<TerminalAnswer> position = cursorPositionAnswer(params))
          return answered(pos + 1, std::move(position));
      if (f == 'O' && params.empty()) return icyCsiO(in, pos + 1, prefixMods, timedOut);
      // CTerm's CSI K before st's Shift-End (the same PC key) and the rest.
      if (params.empty())
        for (const FinalRow& row : kBbsFinals)
          if (row.after == kCsi && row.final == static_cast<char>(f))
            return emitted(pos + 1, pcKey(fnPress(row.fn, row.mods | prefixMods)));
    }
    if (const WholeCsiRow* row = findWholeCsi(params, static_cast<char>(f)))
      return emitted(pos + 1, pcKey(fnPress(row->fn, row->mods | prefixMods)));
    return emitted(pos + 1,
                   csiKey(parseParameters(params), static_cast<char>(f), prefixMods, bbs_));
  }

  // icy_term's F1-F5: CSI O and the letter at `pos`. CSI O and any other
  // byte is a focus report (dropped) and that byte, read afresh.
  static Step icyCsiO(std::string_view in, std::size_t pos, unsigned prefixMods, bool timedOut) {
    if (pos == in.size()) return timedOut ? dropped(pos) : kIncomplete;
    const FinalRow* row = findFinal(kIcyCsiO, in[pos], true);
    if (row == nullptr) return dropped(pos);
    return emitted(pos + 1, pcKey(fnPress(row->fn, row->mods | prefixMods)));
  }

  // SS3: an optional parameter (old xterm and konsole put the modifier here),
  // then one final byte.
  Step ss3(std::string_view in, std::size_t start, unsigned prefixMods, bool timedOut) const {
    std::size_t pos = start;
    if (pos == in.size()) {
      if (!timedOut) return kIncomplete;
      // Esc O alone is Alt-O.
      return prefixMods ? dropped(pos) : emitted(pos, pcKey(textPress('O', kAlt)));
    }
    while (pos < in.size() && isParameterByte(static_cast<std::uint8_t>(in[pos]))) ++pos;
    if (pos - start > kMaxSequence) return {pos, none, false, true};
    if (pos == in.size()) return timedOut ? dropped(pos) : kIncomplete;
    const auto f = static_cast<std::uint8_t>(in[pos]);
    if (!isFinalByte(f)) return dropped(pos);
    return emitted(pos + 1, ss3Key(parseParameters(in.substr(start, pos - start)),
                                   static_cast<char>(f), prefixMods, bbs_));
  }

  // Esc P ... Esc \, taken whole: an answer or dropped; without its end
  // within kMaxSequence bytes (or before the timeout), dropped as far as it
  // came.
  // An Esc inside it that does not begin ST cuts it off, as terminals
  // take it: that Esc begins the next sequence (an answer after a string
  // cut short is still read).
  static Step deviceControlString(std::string_view in, bool timedOut) {
    const std::size_t esc = in.find('\x1b', 2);
    if (esc != std::string_view::npos && esc + 1 < in.size()) {
      if (in[esc + 1] == '\\') return answered(esc + 2, deviceControlAnswer(in.substr(2, esc - 2)));
      return dropped(esc);
    }
    if (in.size() > kMaxSequence) return dropped(in.size());
    return timedOut ? dropped(in.size()) : kIncomplete;
  }

  // Esc ] ... BEL or Esc \\, taken whole and dropped; cut short like a
  // device control string.
  static Step operatingSystemCommand(std::string_view in, bool timedOut) {
    const std::size_t end = in.find_first_of("\x07\x1b", 2);
    if (end != std::string_view::npos) {
      if (in[end] == '\x07') return dropped(end + 1);
      if (end + 1 < in.size()) return dropped(in[end + 1] == '\\' ? end + 2 : end);
    }
    if (in.size() > kMaxSequence) return dropped(in.size());
    return timedOut ? dropped(in.size()) : kIncomplete;
  }

  // With PARMRK set the tty driver marks a line BREAK as 0xFF 0x00 0x00 (the
  // Linux console sends one for Ctrl-Pause, keymap "Break"; so does a serial
  // line), a byte received with an error as 0xFF 0x00 byte, and a real 0xFF
  // byte as 0xFF 0xFF. 0xFF is never part of UTF-8, so this cannot be text;
  // from a BBS caller (code page 437, and the door's line marks the same
  // way) 0xFF 0xFF is character 255.
  Step breakMark(std::string_view in, bool timedOut) const {
    if (in.size() == 1) return timedOut ? dropped(1) : kIncomplete;
    const auto second = static_cast<std::uint8_t>(in[1]);
    if (second == 0xFF) return bbs_ ? emitted(2, Key::character(0xFF)) : dropped(2);
    if (second != 0) return dropped(1);
    if (in.size() == 2) return timedOut ? dropped(1) : kIncomplete;
    if (in[2] == 0) return emitted(3, Key::ctrlBreak());
    return dropped(3);
  }

  std::uint8_t erase_;
  bool ctrlHTold_;
  bool bbs_;
  bool keepAnswers_;
};

}  // namespace

TerminalKeyDecoder::TerminalKeyDecoder(Options options) : options_(options) {
  // Backspace is one of the two; anything else in VERASE (or none) is taken
  // as the usual DEL.
  if (options_.eraseByte != 0x08 && options_.eraseByte != 0x7F) options_.eraseByte = 0x7F;
  options_.escapeTimeoutMs = std::max(options_.escapeTimeoutMs, 0);
  if (options_.bbsClient)
    options_.escapeTimeoutMs = std::max(options_.escapeTimeoutMs, kRemoteEscapeTimeoutMs);
}

void TerminalKeyDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
  resolveIfDue(nowMs);
  if (bytes.empty()) return;
  // The LF or NUL of a BBS caller's CR LF or CR NUL, in the read after the
  // CR's: part of that Enter. A NUL with more bytes behind it is a doorway
  // key instead.
  if (crEnterMs_ && nowMs < *crEnterMs_ + options_.escapeTimeoutMs && pending_.empty() &&
      !skipping_ && (bytes.front() == '\n' || bytes == std::string_view("\0", 1)))
    bytes.remove_prefix(1);
  crEnterMs_.reset();
  if (bytes.empty()) return;
  pending_.append(bytes);
  lastByteMs_ = nowMs;
  decode(false);
  resolveIfDue(nowMs);  // with no timeout at all, nothing waits
}

void TerminalKeyDecoder::tick(std::int64_t nowMs) {
  resolveIfDue(nowMs);
}

std::optional<Key> TerminalKeyDecoder::next() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool TerminalKeyDecoder::hasKey() const {
  return !keys_.empty();
}

std::optional<TerminalAnswer> TerminalKeyDecoder::nextAnswer() {
  if (answers_.empty()) return std::nullopt;
  const TerminalAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void TerminalKeyDecoder::setKeepAnswers(bool keep) {
  options_.keepAnswers = keep;
  if (!keep) answers_.clear();
}

std::optional<std::int64_t> TerminalKeyDecoder::deadline() const {
  if (pending_.empty() && !skipping_) return std::nullopt;
  return lastByteMs_ + options_.escapeTimeoutMs;
}

void TerminalKeyDecoder::clear() {
  pending_.clear();
  skipping_ = false;
  crEnterMs_.reset();
  keys_.clear();
  answers_.clear();
}

void TerminalKeyDecoder::resolveIfDue(std::int64_t nowMs) {
  const std::optional<std::int64_t> due = deadline();
  if (due && nowMs >= *due) decode(true);
}

// Decodes every complete item in the pending bytes. When timed out, nothing
// more will come for what is left: a prefix becomes the key it is on its own,
// or is dropped.
void TerminalKeyDecoder::decode(bool timedOut) {
  const Scanner scanner(options_);
  const std::string_view in = pending_;
  std::size_t pos = 0;
  while (pos < in.size()) {
    if (skipping_) {
      while (pos < in.size() && (isParameterByte(static_cast<std::uint8_t>(in[pos])) ||
                                 isIntermediateByte(static_cast<std::uint8_t>(in[pos]))))
        ++pos;
      if (pos == in.size()) break;
      skipping_ = false;
      if (isFinalByte(static_cast<std::uint8_t>(in[pos]))) ++pos;
      continue;
    }
    const Step step = scanner.scan(in.substr(pos), timedOut);
    if (step.incomplete) break;
    if (step.key) keys_.push_back(*step.key);
    if (step.answer && options_.keepAnswers) answers_.push_back(*step.answer);
    skipping_ = step.startSkipping;
    if (step.crLast) crEnterMs_ = lastByteMs_;
    pos += step.length;
  }
  pending_.erase(0, pos);
  if (timedOut) {
    pending_.clear();
    skipping_ = false;
  }
}

}  // namespace crform::platform
