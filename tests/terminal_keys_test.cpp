// The terminal key decoder: byte sequences of each terminal dialect to keys,
// and the Esc timeout with time given as data.

#include "platform/terminal/terminal_keys.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "console/key.hpp"
#include "tests/key_notation.hpp"

// The terminfo layer, for the entries' key strings.
#include <term.h>
#undef columns
#undef lines

namespace crform::platform {
namespace {

using namespace crform::scan;
using namespace testing_keys;

struct Case {
  const char* input;  // in the notation of bytes()
  std::vector<Key> keys;
};

// Every sequence here is complete: its keys come out without waiting.
const Case kCases[] = {
    // --- Plain bytes: ASCII and control codes as themselves.
    {"a", {ch('a')}},
    {"Az~ ", {ch('A'), ch('z'), ch('~'), ch(' ')}},
    {"\r", {ch(13)}},  // Enter
    {"\n", {ch(10)}},  // Ctrl-Enter (Ctrl-J)
    {"\t", {ch(9)}},
    {"\x03", {ch(3)}},   // Ctrl-C is a key
    {"\x1a", {ch(26)}},  // Ctrl-Z is a key
    {"\x01\x12\x14", {ch(1), ch(18), ch(20)}},
    {"\x1c\x1d\x1e\x1f", {ch(28), ch(29), ch(30), ch(31)}},
    {"\x7f", {ch(8)}},  // the erase byte is Backspace
    {"\\0", {ex(ctrl2)}},
    {"\\0\\0a", {ex(ctrl2), ex(ctrl2), ch('a')}},

    // --- UTF-8 text to code page 437; characters without a code are dropped.
    {"\xc3\xa9", {ch(0x82)}},                    // é
    {"\xc2\xa3", {ch(0x9C)}},                    // £
    {"\xe2\x94\x80", {ch(0xC4)}},                // ─
    {"\xe2\x95\xac", {ch(0xCE)}},                // ╬
    {"\xe2\x98\xba", {Key::glyph(1)}},           // ☺
    {"\xe2\x8c\x82", {Key::glyph(0x7F)}},        // ⌂
    {"\xc3\x9f\xcf\x80", {ch(0xE1), ch(0xE3)}},  // ß π
    {"\xe2\x82\xac", {}},                        // € has no code
    {"\xf0\x9f\x98\x80", {}},                    // an emoji has none either
    {"a\xe2\x82\xac"
     "b",
     {ch('a'), ch('b')}},
    // Invalid UTF-8: the bad bytes go, the byte that broke a character stays.
    {"\xc3(", {ch('(')}},
    {"\x80\xbf"
     "a",
     {ch('a')}},
    {"\xc0\xaf"
     "a",
     {ch('a')}},  // overlong '/'
    {"\xed\xa0\x80"
     "a",
     {ch('a')}},  // a surrogate
    {"\xf4\x90\x80\x80"
     "a",
     {ch('a')}},  // past U+10FFFF
    {"\xf5"
     "a",
     {ch('a')}},
    {"\xe2\x94"
     "a",
     {ch('a')}},  // cut short
    {"\xe2\\e[A", {ex(up)}},

    // --- xterm and its followers (VTE, konsole, tmux, screen, kitty).
    {"\\e[A\\e[B\\e[C\\e[D", {ex(up), ex(down), ex(right), ex(left)}},
    {"\\e[H\\e[F\\e[E", {ex(home), ex(end), ex(center)}},
    {"\\e[2~\\e[3~\\e[5~\\e[6~", {ex(insert), ex(del), ex(pageUp), ex(pageDown)}},
    {"\\eOP\\eOQ\\eOR\\eOS", {ex(f1), ex(f1 + 1), ex(f1 + 2), ex(f1 + 3)}},
    {"\\e[15~\\e[17~\\e[18~\\e[19~\\e[20~\\e[21~",
     {ex(f1 + 4), ex(f1 + 5), ex(f1 + 6), ex(f1 + 7), ex(f1 + 8), ex(f10)}},
    {"\\e[23~\\e[24~", {ex(f11), ex(f12)}},
    {"\\e[Z", {ex(shiftTab)}},
    // Application cursor mode.
    {"\\eOA\\eOB\\eOC\\eOD\\eOH\\eOF", {ex(up), ex(down), ex(right), ex(left), ex(home), ex(end)}},
    // The modifier parameter: Ctrl.
    {"\\e[1;5D\\e[1;5C", {ex(ctrlLeft), ex(ctrlRight)}},
    {"\\e[1;5H\\e[1;5F", {ex(ctrlHome), ex(ctrlEnd)}},
    {"\\e[5;5~\\e[6;5~", {ex(ctrlPageUp), ex(ctrlPageDown)}},
    {"\\e[1;5A\\e[1;5B", {ex(ctrlUp), ex(ctrlDown)}},
    {"\\e[2;5~\\e[3;5~", {ex(ctrlInsert), ex(ctrlDelete)}},
    // Alt.
    {"\\e[1;3A\\e[1;3B\\e[1;3C\\e[1;3D", {ex(altUp), ex(altDown), ex(altRight), ex(altLeft)}},
    {"\\e[1;3H\\e[1;3F\\e[5;3~\\e[6;3~", {ex(altHome), ex(altEnd), ex(altPageUp), ex(altPageDown)}},
    {"\\e[2;3~\\e[3;3~", {ex(altInsert), ex(altDelete)}},
    // Shift leaves the cursor block as it is; Alt wins over Ctrl, Ctrl over Shift.
    {"\\e[1;2A\\e[1;2H\\e[3;2~", {ex(up), ex(home), ex(del)}},
    {"\\e[1;6D", {ex(ctrlLeft)}},
    {"\\e[1;7D\\e[1;8C", {ex(altLeft), ex(altRight)}},
    {"\\e[1;9A", {ex(altUp)}},  // xterm's Meta
    // Function keys with Shift, Ctrl, Alt.
    {"\\e[1;2P\\e[1;5P\\e[1;3P", {ex(shiftF1), ex(ctrlF1), ex(altF1)}},
    {"\\e[1;2S\\e[1;5S\\e[1;3S", {ex(shiftF1 + 3), ex(ctrlF1 + 3), ex(altF1 + 3)}},
    {"\\e[15;2~\\e[21;5~\\e[21;3~", {ex(shiftF1 + 4), ex(ctrlF1 + 9), ex(altF1 + 9)}},
    {"\\e[23;2~\\e[24;2~", {ex(shiftF11), ex(shiftF12)}},
    {"\\e[23;5~\\e[24;5~", {ex(ctrlF11), ex(ctrlF12)}},
    {"\\e[23;3~\\e[24;3~", {ex(altF11), ex(altF12)}},
    {"\\e[24;6~\\e[24;7~", {ex(ctrlF12), ex(altF12)}},
    // Older xterm and konsole put the modifier into SS3.
    {"\\eO2P\\eO5Q\\eO1;3R", {ex(shiftF1), ex(ctrlF1 + 1), ex(altF1 + 2)}},
    // modifyOtherKeys.
    {"\\e[27;5;9~\\e[27;2;9~", {ex(ctrlTab), ex(shiftTab)}},
    {"\\e[27;5;13~\\e[27;3;13~", {ch(10), ex(altEnter)}},
    {"\\e[27;5;99~\\e[27;3;120~", {ch(3), ex(altX)}},  // Ctrl-C, Alt-X

    // --- VT220: Find and Select are Home and End; rxvt, PuTTY and old xterm
    // send F1-F4 as CSI 11~ to 14~.
    {"\\e[1~\\e[4~", {ex(home), ex(end)}},
    {"\\e[11~\\e[12~\\e[13~\\e[14~", {ex(f1), ex(f1 + 1), ex(f1 + 2), ex(f1 + 3)}},
    {"\\e[1;5~\\e[4;3~", {ex(ctrlHome), ex(altEnd)}},

    // --- The Linux console.
    {"\\e[[A\\e[[B\\e[[C\\e[[D\\e[[E", {ex(f1), ex(f1 + 1), ex(f1 + 2), ex(f1 + 3), ex(f1 + 4)}},
    {"\\e[G", {ex(center)}},
    // Shift-F3 to Shift-F10 as F13 to F20 (Shift-F1/F2 look like F11/F12).
    {"\\e[25~\\e[26~\\e[28~\\e[34~",
     {ex(shiftF1 + 2), ex(shiftF1 + 3), ex(shiftF1 + 4), ex(shiftF1 + 9)}},

    // --- rxvt.
    {"\\e[7~\\e[8~", {ex(home), ex(end)}},
    {"\\e[a\\e[d", {ex(up), ex(left)}},  // Shift-Up, Shift-Left
    {"\\eOa\\eOb\\eOc\\eOd", {ex(ctrlUp), ex(ctrlDown), ex(ctrlRight), ex(ctrlLeft)}},
    {"\\e[2$\\e[3^\\e[5^\\e[6^", {ex(insert), ex(ctrlDelete), ex(ctrlPageUp), ex(ctrlPageDown)}},
    {"\\e[7^\\e[8^\\e[7@", {ex(ctrlHome), ex(ctrlEnd), ex(ctrlHome)}},
    {"\\e[11^\\e[21^\\e[24^\\e[11@", {ex(ctrlF1), ex(ctrlF1 + 9), ex(ctrlF12), ex(ctrlF1)}},
    {"\\e[23$\\e[24$", {ex(shiftF11), ex(shiftF12)}},
    {"\\e\\e[A\\e\\e[11~\\e\\e[7~", {ex(altUp), ex(altF1), ex(altHome)}},
    {"\\e\\eOd", {ex(altLeft)}},
    // The application keypad.
    {"\\eOM\\eOp\\eOy\\eOj\\eOk\\eOm\\eOn\\eOo\\eOX",
     {ch(13), ch('0'), ch('9'), ch('*'), ch('+'), ch('-'), ch('.'), ch('/'), ch('=')}},

    // --- Alt as an Esc prefix.
    {"\\ea\\eA\\eq\\ep\\ez\\em\\el",
     {ex(altA), ex(altA), ex(altQ), ex(altP), ex(altZ), ex(altM), ex(altL)}},
    {"\\e1\\e9\\e0\\e-\\e=", {ex(alt1), ex(alt1 + 8), ex(alt0), ex(altMinus), ex(altEquals)}},
    {"\\e!\\e(\\e)\\e_\\e+",
     {ex(alt1), ex(alt1 + 8), ex(alt0), ex(altMinus), ex(altEquals)}},  // with Shift
    // (Esc ] waits, as Esc [ does, for what may follow: alone it is Alt-]
    // only at the timeout, as in the EscTimeout cases.)
    {"\\e]\\e,\\e.\\e/\\e;\\e'\\e`\\e\\\\",
     {ex(altRightBracket), ex(altComma), ex(altPeriod), ex(altSlash), ex(altSemicolon),
      ex(altQuote), ex(altBackquote), ex(altBackslash)}},
    {"\\e\r\\e\x7f\\e\x08\\e\t", {ex(altEnter), ex(altBackspace), ex(altBackspace), ex(altTab)}},
    {"\\e\\e[Z", {ex(altTab)}},  // Alt-Shift-Tab
    {"\\e\x03", {ex(altC)}},     // Ctrl-Alt-C is Alt-C on the PC
    {"\\e ", {ch(' ')}},
    {"\\e\\ea", {ex(altEsc), ch('a')}},
    {"\\e\xc3\xa9"
     "a",
     {ch('a')}},  // Alt-é has no PC key
    {"\\e\\e[1;5D", {ex(altLeft)}},

    // --- The kitty keyboard protocol (and xterm's formatOtherKeys).
    {"\\e[27u\\e[27;3u", {ch(27), ex(altEsc)}},
    {"\\e[99;5u\\e[122;5u\\e[97;3u\\e[49;3u", {ch(3), ch(26), ex(altA), ex(alt1)}},
    {"\\e[50;5u\\e[32;5u\\e[91;5u", {ex(ctrl2), ch(' '), ch(27)}},
    {"\\e[13;5u\\e[13;3u\\e[9;5u\\e[9;2u", {ch(10), ex(altEnter), ex(ctrlTab), ex(shiftTab)}},
    {"\\e[127;5u\\e[127;3u\\e[127u", {ch(127), ex(altBackspace), ch(8)}},
    {"\\e[57361;5u\\e[57361u", {ex(ctrlPrtSc)}},
    {"\\e[57414u\\e[57399u\\e[57413;5u\\e[57410;3u",
     {ch(13), ch('0'), ex(ctrlKeypadPlus), ex(altKeypadSlash)}},
    {"\\e[57417;5u\\e[57423u\\e[57427~\\e[57427;5u",
     {ex(ctrlLeft), ex(home), ex(center), ex(ctrlCenter)}},
    {"\\e[57358u\\e[57376u\\e[57428u\\e[57441u\\e[60000u",
     {}},  // locks, F13, media, Shift, unknown
    {"\\e[97;2u\\e[233u", {ch('A'), ch(0x82)}},
    // Event types: press and repeat are keys, a release is not.
    {"\\e[99;5:1u\\e[99;5:2u\\e[99;5:3u\\e[1;5:3D", {ch(3), ch(3)}},
    {"\\e[13~", {ex(f1 + 2)}},  // kitty's F3

    // --- Ctrl-Break: kitty's Ctrl-Pause, and a line BREAK marked by PARMRK.
    {"\\e[57362;5u\\e[57362;6u\\e[57362;7u\\e[57362u", {brk, brk}},
    {"\xff\\0\\0", {brk}},
    {"\xff\xff"
     "a",
     {ch('a')}},  // a real 0xFF byte: not UTF-8
    {"\xff\\0"
     "ab",
     {ch('b')}},  // a byte received with an error
    {"\xff"
     "a",
     {ch('a')}},

    // --- Unknown sequences are dropped whole; malformed ones up to the byte
    // that broke them.
    {"\\e[99~\\e[16~\\e[0~", {}},
    {"\\e[200~hi\\e[201~", {ch('h'), ch('i')}},  // bracketed paste
    {"\\e[I\\e[O", {}},                          // focus reports
    {"\\e[?1;2c\\e[>0;95;0c\\e[24;80R", {}},     // terminal reports
    {"\\e[<0;10;5M\\e[<0;10;5m", {}},            // mouse reports
    {"\\e[1\"q\\e[2 q", {}},                     // intermediate bytes
    {"\\e[1;2;3A\\e[2;5A\\e[1;5;3~", {}},        // parameters no key has
    {"\\e[1;5\x03", {ch(3)}},
    // --- st outside keypad-transmit mode (its local forms), and the same
    // keys once smkx is in force; bare CSI P is Delete, F1 with a modifier
    // keeps its CSI 1 ; m P.
    {"\\e[4h\\e[P", {ex(insert), ex(del)}},
    {"\\e[4l\\e[L\\e[2K\\e[M", {ex(insert), ex(ctrlInsert), ex(del), ex(ctrlDelete)}},
    {"\\e[2J\\e[K\\e[J", {ex(home), ex(end), ex(ctrlEnd)}},
    {"\\e\\e[P\\e\\e[4h", {ex(altDelete), ex(altInsert)}},
    {"\\e[1;5P\\e[2P\\eOP", {ex(ctrlF1), ex(shiftF1), ex(f1)}},
    {"\\e[2~\\e[3~\\e[1~\\e[4~", {ex(insert), ex(del), ex(home), ex(end)}},
    {"\\e[5h\\e[3K\\e[2L", {}},  // other modes and erases are no keys
    {"\\e[1\\e[A", {ex(up)}},
    {"\\eO\r", {ch(13)}},
    {"\\eOz\\eO5z", {}},
    {"\\e[[Z\\e[[\x03", {ch(3)}},
    {"\\e[1\xc3\xa9", {ch(0x82)}},
    {"\\e["
     "1111111111111111111111111111111111111111111111111111111111111111111111111111111111111111"
     "A"
     "b",
     {ch('b')}},  // overlong: dropped through its final byte
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.input << '"';
}

class DecodesCase : public ::testing::TestWithParam<Case> {};

TEST_P(DecodesCase, AllAtOnceByteByByteAndFollowedByAKey) {
  const std::string in = bytes(GetParam().input);
  const std::string expected = show(GetParam().keys);

  TerminalKeyDecoder whole;
  whole.feed(in, 0);
  EXPECT_EQ(show(drain(whole)), expected) << "fed at once";
  EXPECT_FALSE(whole.deadline().has_value()) << "nothing may stay pending";

  TerminalKeyDecoder split;
  for (char c : in) split.feed(std::string_view(&c, 1), 0);
  EXPECT_EQ(show(drain(split)), expected) << "fed byte by byte";

  TerminalKeyDecoder followed;
  followed.feed(in + "x", 0);
  std::vector<Key> withX = GetParam().keys;
  withX.push_back(ch('x'));
  EXPECT_EQ(show(drain(followed)), show(withX)) << "a key after it must survive";
}

INSTANTIATE_TEST_SUITE_P(Dialects, DecodesCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "case" + std::to_string(info.index);
                         });

// --- Every key string of the terminfo entries the program meets (what the
// keys send in keypad-transmit mode, which the program switches on with
// smkx), as its entry says, decodes to that key.

struct KeyCapability {
  const char* name;
  Key key;
};

const KeyCapability kKeyCapabilities[] = {
    {"kich1", ex(insert)}, {"kdch1", ex(del)},    {"khome", ex(home)}, {"kend", ex(end)},
    {"kpp", ex(pageUp)},   {"knp", ex(pageDown)}, {"kcuu1", ex(up)},   {"kcud1", ex(down)},
    {"kcuf1", ex(right)},  {"kcub1", ex(left)},   {"kf1", ex(f1)},     {"kf2", ex(f1 + 1)},
    {"kf3", ex(f1 + 2)},   {"kf4", ex(f1 + 3)},   {"kf5", ex(f1 + 4)}, {"kf6", ex(f1 + 5)},
    {"kf7", ex(f1 + 6)},   {"kf8", ex(f1 + 7)},   {"kf9", ex(f1 + 8)}, {"kf10", ex(f10)},
    {"kf11", ex(f11)},     {"kf12", ex(f12)},     {"kent", ch(13)},
};

class TerminfoKeyStrings : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminfoKeyStrings, DecodeToTheirKeys) {
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(GetParam(), -1, &status) != 0) {
    set_curterm(previous);
    GTEST_SKIP() << "no terminfo entry " << GetParam() << " (Debian's ncurses-term has it)";
  }
  std::vector<std::pair<std::string, std::string>> strings;
  for (const KeyCapability& k : kKeyCapabilities) {
    const char* s = tigetstr(k.name);
    if (s != nullptr && s != reinterpret_cast<const char*>(-1)) strings.emplace_back(k.name, s);
  }
  TERMINAL* mine = set_curterm(previous);
  if (mine != nullptr && mine != previous) del_curterm(mine);
  EXPECT_GE(strings.size(), 10u) << "the entry lists its keys";
  for (const auto& [name, sent] : strings) {
    const KeyCapability* k = nullptr;
    for (const KeyCapability& c : kKeyCapabilities)
      if (name == c.name) k = &c;
    TerminalKeyDecoder d;
    d.feed(sent, 0);
    EXPECT_EQ(show(drain(d)), show({k->key})) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, TerminfoKeyStrings,
                         ::testing::Values("st", "st-256color", "rxvt", "rxvt-unicode-256color",
                                           "linux", "screen", "screen-256color", "tmux",
                                           "tmux-256color", "xterm", "xterm-256color", "mlterm",
                                           "xterm-kitty", "alacritty", "foot", "vte-256color",
                                           "konsole"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// --- The key modes (platform/terminal/terminal_profile.hpp). Each PC key that a plain
// terminal cannot tell from another, as xterm's modifyOtherKeys 2 and the
// kitty protocol's disambiguation send it (the kitty form is also tmux's
// extended keys), gives the key of the line editor's key table. xterm sends
// Ctrl-Backspace as 0x08 even then, which is why a decoder for a mode that
// tells Ctrl-H (ctrlHTold) takes a lone 0x08 as Ctrl-Backspace.

struct KeyModeCase {
  const char* key;
  const char* modifyOtherKeys;  // in the notation of bytes()
  const char* kitty;
  Key expected;
};

void PrintTo(const KeyModeCase& c, std::ostream* os) {
  *os << c.key;
}

const KeyModeCase kKeyModeCases[] = {
    {"Ctrl-H", "\\e[27;5;104~", "\\e[104;5u", ch(8)},  // Backspace
    {"Ctrl-Backspace", "\x08", "\\e[127;5u", ch(127)},
    {"Ctrl-Enter", "\\e[27;5;13~", "\\e[13;5u", ch(10)},
    {"Alt-A", "\\e[27;3;97~", "\\e[97;3u", ex(altA)},
    {"Alt-Shift-A", "\\e[27;4;65~", "\\e[97;4u", ex(altA)},
    {"Alt-Z", "\\e[27;3;122~", "\\e[122;3u", ex(altZ)},
    {"Alt-P", "\\e[27;3;112~", "\\e[112;3u", ex(altP)},
    {"Ctrl-Alt-H", "\\e[27;7;104~", "\\e[104;7u", ex(altH)},  // Alt wins, as on a PC
    {"Alt-1", "\\e[27;3;49~", "\\e[49;3u", ex(alt1)},
    {"Alt-9", "\\e[27;3;57~", "\\e[57;3u", ex(alt1 + 8)},
    {"Alt-0", "\\e[27;3;48~", "\\e[48;3u", ex(alt0)},
    {"Alt-Shift-1", "\\e[27;4;33~", "\\e[49;4u", ex(alt1)},
    {"Alt-minus", "\\e[27;3;45~", "\\e[45;3u", ex(altMinus)},
    {"Alt-equals", "\\e[27;3;61~", "\\e[61;3u", ex(altEquals)},
    // The other Ctrl keys come as sequences too, and stay what they were.
    {"Ctrl-A", "\\e[27;5;97~", "\\e[97;5u", ch(1)},
    {"Ctrl-C", "\\e[27;5;99~", "\\e[99;5u", ch(3)},
    {"Ctrl-2", "\\e[27;5;50~", "\\e[50;5u", ex(ctrl2)},
    {"Ctrl-[", "\\e[27;5;91~", "\\e[91;5u", ch(27)},
    {"Alt-Backspace", "\\e[27;3;127~", "\\e[127;3u", ex(altBackspace)},
    // And the plain keys as before.
    {"Backspace", "\x7f", "\x7f", ch(8)},
    {"Enter", "\r", "\r", ch(13)},
    {"Tab", "\t", "\t", ch(9)},
};

class KeyModeForm : public ::testing::TestWithParam<KeyModeCase> {};

TEST_P(KeyModeForm, GivesTheKeyTablesKey) {
  const KeyModeCase& c = GetParam();
  for (const char* form : {c.modifyOtherKeys, c.kitty}) {
    TerminalKeyDecoder d({.ctrlHTold = true});
    d.feed(bytes(form), 0);
    EXPECT_EQ(show(drain(d)), show({c.expected})) << form;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyModes, KeyModeForm, ::testing::ValuesIn(kKeyModeCases),
                         [](const ::testing::TestParamInfo<KeyModeCase>& info) {
                           std::string name;
                           for (const char* p = info.param.key; *p; ++p) {
                             if (*p == '[') name += "LeftBracket";
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// Without a key mode: what xterm, rxvt-unicode, tmux and the Linux console
// send for the same keys, taken as the nearest PC key.
const Case kPlainTerminalCases[] = {
    {"\x08", {ch(8)}},         // Ctrl-H and Ctrl-Backspace alike: Backspace, as Ctrl-H on a PC
    {"\r", {ch(13)}},          // Ctrl-Enter sent as Enter
    {"\\ea", {ex(altA)}},      // Alt-A as rxvt-unicode and the Linux console send it
    {"\\e1", {ex(alt1)}},      // Alt-1 there
    {"\xc3\xa1", {ch(0xA0)}},  // Alt-A as xterm sends it: the letter a with acute
    // Answers to the start query that come after its wait are dropped (the
    // answers' own table is below).
    {"\\e[?1u\\e[?0u\\e[>4;2m\\e[>4;0m\\e[?62;22c\\e[?1;2c", {}},
    {"\\eP1$r2 q\\e\\\\\\eP0$r\\e\\\\", {}},
    // Esc P without a digit is still Alt-P.
    {"\\ePx", {ex(altP), ch('x')}},
};

INSTANTIATE_TEST_SUITE_P(PlainTerminal, DecodesCase, ::testing::ValuesIn(kPlainTerminalCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(TerminalKeyDecoder, ModeThatTellsCtrlHLeavesALone08ToCtrlBackspace) {
  TerminalKeyDecoder told({.ctrlHTold = true});
  told.feed(bytes("\x08\x7f"), 0);
  EXPECT_EQ(show(drain(told)), show({ch(127), ch(8)}));
  // Where Backspace itself sends 0x08, that stays Backspace.
  TerminalKeyDecoder erase08({.eraseByte = 0x08, .ctrlHTold = true});
  erase08.feed(bytes("\x08\x7f"), 0);
  EXPECT_EQ(show(drain(erase08)), show({ch(8), ch(127)}));
}

TEST(TerminalKeyDecoder, AKeyModeSwitchedOnLaterReadsOnlyTheBytesAfterIt) {
  TerminalKeyDecoder d;
  d.feed(bytes("\x08\\e[1;5"), 0);  // a sequence waits for its end
  d.setCtrlHTold(true);
  d.feed(bytes("D\x08"), 1);
  EXPECT_EQ(show(drain(d)), show({ch(8), ex(ctrlLeft), ch(127)}));
}

// --- The terminal's answers. With keepAnswers (while the start query waits)
// they come out as answers; without, they are dropped. Either way none of
// their bytes is a key, and the keys around them come out in order.

using Kind = TerminalAnswer::Kind;

struct AnswerCase {
  const char* name;
  const char* input;  // in the notation of bytes()
  std::vector<TerminalAnswer> answers;
  std::vector<Key> keys;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

const TerminalAnswer kDeviceAttributes{Kind::deviceAttributes, 0};

const AnswerCase kAnswerCases[] = {
    // As xterm 379 answers: modifyOtherKeys at level 0 (its resource), a
    // steady block, a VT420's attributes.
    {"xterm",
     "\\e[>4;0m\\eP1$r2 q\\e\\\\\\e[?64;1;2;6;9;15;16;17;18;21;22;28c",
     {{Kind::modifyOtherKeys, 0}, {Kind::cursorStyle, 2}, kDeviceAttributes},
     {}},
    // As kitty answers: the protocol's flags, modifyOtherKeys too.
    {"kitty",
     "\\e[?0u\\e[>4;0m\\eP1$r1 q\\e\\\\\\e[?62;c",
     {{Kind::kittyKeyFlags, 0},
      {Kind::modifyOtherKeys, 0},
      {Kind::cursorStyle, 1},
      kDeviceAttributes},
     {}},
    {"kittyFlagsSet", "\\e[?1u", {{Kind::kittyKeyFlags, 1}}, {}},
    {"modifyOtherKeysWithoutLevel", "\\e[>4m", {{Kind::modifyOtherKeys, 0}}, {}},
    {"rxvtUnicodeAttributesOnly", "\\e[?1;2c", {kDeviceAttributes}, {}},
    // As SyncTERM answers (CTerm 1.316): its own form, kept whole.
    {"ctermAttributes",
     "\\e[=67;84;101;114;109;1;316c1",
     {{Kind::deviceAttributes, 0, "\x1b[=67;84;101;114;109;1;316c"}},
     {ch('1')}},
    {"refusedCursorStyle", "\\eP0$r\\e\\\\\\e[?1;2c", {kDeviceAttributes}, {}},
    // Keys typed before and between the answers.
    {"keysBetween",
     "a\\e[A\\e[>4;1mb\\eP1$r4 q\\e\\\\\rc\\e[?62c",
     {{Kind::modifyOtherKeys, 1}, {Kind::cursorStyle, 4}, kDeviceAttributes},
     {ch('a'), ex(up), ch('b'), ch(13), ch('c')}},
    // Garbled answers give nothing, and the key after them survives.
    {"cursorStyleOutOfRange", "\\eP1$r9 q\\e\\\\1", {}, {ch('1')}},
    {"cursorStyleGarbled", "\\eP1$rxx q\\e\\\\1", {}, {ch('1')}},
    {"kittyFlagsWithMoreFields", "\\e[?1;2u1", {}, {ch('1')}},
    {"answerCutByTheNext", "\\e[?64;1\\e[?62c1", {kDeviceAttributes}, {ch('1')}},
    // Reports nobody here asked for: the secondary attributes, DECRPM (with
    // its intermediate '$'), a cursor position report with a private marker,
    // another device control string.
    {"secondaryAttributes", "\\e[>41;379;0c1", {}, {ch('1')}},
    {"modeReport", "\\e[?2004;2$y1", {}, {ch('1')}},
    {"privatePositionReport", "\\e[?12;1R1", {}, {ch('1')}},
    {"otherDeviceControlString", "\\eP1+r544e\\e\\\\1", {}, {ch('1')}},
    // XTVERSION's answers (measured in xterm, kitty, foot, konsole, tmux),
    // before the attributes; garbled ones give nothing.
    {"versionXterm",
     "\\eP>|XTerm(379)\\e\\\\\\e[?64;1c",
     {{Kind::version, 0, "XTerm(379)"}, kDeviceAttributes},
     {}},
    {"versionKonsole", "\\eP>|Konsole 22.12.3\\e\\\\", {{Kind::version, 0, "Konsole 22.12.3"}}, {}},
    {"versionTmux", "\\eP>|tmux 3.3a\\e\\\\1", {{Kind::version, 0, "tmux 3.3a"}}, {ch('1')}},
    {"versionEmpty", "\\eP>|\\e\\\\1", {}, {ch('1')}},
    {"versionWithoutBar", "\\eP>XTerm\\e\\\\1", {}, {ch('1')}},
    {"versionWithControlByte", "\\eP>|Te\\x09rm\\e\\\\1", {}, {ch('1')}},
    // A string cut off by the next answer: the answer is still read.
    {"versionCutByAttributes", "\\eP>|XTerm(37\\e[?64;1c1", {kDeviceAttributes}, {ch('1')}},
    // Strings nobody asked for, with other introducing bytes: DA3's
    // DECRPTUI, a marker, a colon.
    {"terminalUnitId", "\\eP!|00000000\\e\\\\1", {}, {ch('1')}},
    {"stringWithMarker", "\\eP=1s\\e\\\\1", {}, {ch('1')}},
    {"stringWithColon", "\\eP:x\\e\\\\1", {}, {ch('1')}},
    // Operating system commands another program asked for, ended by BEL or
    // ST, or cut off by the next answer: the background colour, a palette
    // entry, the clipboard.
    {"backgroundColourWithBell", "\\e]11;rgb:0000/0000/0000\\x071", {}, {ch('1')}},
    {"paletteEntryWithST", "\\e]4;1;rgb:cdcd/0000/0000\\e\\\\1", {}, {ch('1')}},
    {"clipboard", "\\e]52;c;aGVsbG8=\\x07\\e[?62c1", {kDeviceAttributes}, {ch('1')}},
    {"colourCutByAttributes", "\\e]10;rgb:ff\\e[?62c1", {kDeviceAttributes}, {ch('1')}},
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, AreNeverKeysAndComeOutWhereKept) {
  const AnswerCase& c = GetParam();
  const std::string in = bytes(c.input);
  TerminalKeyDecoder whole({.keepAnswers = true});
  whole.feed(in, 0);
  TerminalKeyDecoder split({.keepAnswers = true});
  for (char b : in) split.feed(std::string_view(&b, 1), 0);
  TerminalKeyDecoder dropping;
  dropping.feed(in, 0);
  for (TerminalKeyDecoder* d : {&whole, &split, &dropping}) {
    const bool kept = d != &dropping;
    EXPECT_EQ(show(drain(*d)), show(c.keys)) << (kept ? "kept" : "dropped");
    std::vector<TerminalAnswer> answers;
    while (const std::optional<TerminalAnswer> a = d->nextAnswer()) answers.push_back(*a);
    EXPECT_EQ(answers, kept ? c.answers : std::vector<TerminalAnswer>{});
    EXPECT_FALSE(d->deadline().has_value()) << "nothing may stay pending";
  }
}

INSTANTIATE_TEST_SUITE_P(StartQuery, Answers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Under UTF-8 the glyphs code page 437 shows for the control codes (☺ for
// 1, ♪ for 13, ◘ for 8, ← for 27, ○ for 9, ⌂ for 127) are text: each is
// its code typed as a glyph, never the key that sends the code, also in
// kitty's CSI u form (its code point) and after Esc (Alt: no key).
TEST(TerminalKeyDecoder, GlyphsOfControlCodesAreTypedGlyphsNotKeys) {
  std::vector<std::uint8_t> codes;
  for (int c = 1; c < 32; ++c) codes.push_back(static_cast<std::uint8_t>(c));
  codes.push_back(0x7F);
  for (const std::uint8_t code : codes) {
    const char32_t glyph = cp437::toUnicode(code);
    const std::string text = cp437::utf8(glyph);
    TerminalKeyDecoder d;
    d.feed(text, 0);
    EXPECT_EQ(show(drain(d)), show({Key::glyph(code)})) << "code " << int(code);
    d.feed("\x1b[" + std::to_string(static_cast<unsigned long>(glyph)) + "u", 0);
    EXPECT_EQ(show(drain(d)), show({Key::glyph(code)})) << "CSI u, code " << int(code);
    d.feed("\x1b" + text, 0);
    EXPECT_EQ(show(drain(d)), show({})) << "Alt, code " << int(code);
  }
  // The named ones, spelt out.
  const std::pair<const char*, std::uint8_t> named[] = {
      {"\xe2\x99\xaa", 13}, {"\xe2\x97\x98", 8}, {"\xe2\x86\x90", 27}, {"\xe2\x97\x8b", 9}};
  for (const auto& [text, code] : named) {
    TerminalKeyDecoder d;
    d.feed(text, 0);
    EXPECT_EQ(show(drain(d)), show({Key::glyph(code)})) << text;
  }
}

TEST(TerminalKeyDecoder, EraseByteBackspaceLeavesDelAsCtrlBackspace) {
  TerminalKeyDecoder d({.eraseByte = 0x08});
  d.feed(bytes("\x08\x7f\\e\x08\\e\x7f\\e[127;5u"), 0);
  EXPECT_EQ(show(drain(d)), show({ch(8), ch(127), ex(altBackspace), ex(altBackspace), ch(127)}));
}

TEST(TerminalKeyDecoder, EraseByteOtherThanTheTwoBackspacesMeansDel) {
  TerminalKeyDecoder d({.eraseByte = 0x15});
  d.feed(bytes("\x7f\x08\x15"), 0);
  EXPECT_EQ(show(drain(d)), show({ch(8), ch(8), ch(21)}));
}

// --- Time as data: each step feeds bytes (or only tells the time) and lists
// the keys that come out after it and the deadline left pending.

struct TimedCase {
  const char* name;
  int timeoutMs;
  std::vector<Step> steps;
};

const TimedCase kTimedCases[] = {
    {"LoneEscJustUnderTheTimeoutIsNoKeyAtTheTimeoutEsc",
     25,
     {{1000, "\\e", {}, 1025}, {1024, {}, {}, 1025}, {1025, {}, {ch(27)}, {}}}},
    {"EscThenLetterInTimeIsAlt", 25, {{1000, "\\e", {}, 1025}, {1024, "a", {ex(altA)}, {}}}},
    {"EscThenLetterTooLateIsEscAndLetter",
     25,
     {{1000, "\\e", {}, 1025}, {1025, "a", {ch(27), ch('a')}, {}}}},
    {"KeysBeforeAPendingEscComeOutAtOnce",
     25,
     {{0, "ab\\e", {ch('a'), ch('b')}, 25}, {25, {}, {ch(27)}, {}}}},
    {"EscBracketAloneIsAltBracket", 25, {{0, "\\e[", {}, 25}, {25, {}, {ex(altLeftBracket)}, {}}}},
    {"EscOAloneIsAltO", 25, {{0, "\\eO", {}, 25}, {25, {}, {ex(altO)}, {}}}},
    {"EscRightBracketAloneIsAltRightBracket",
     25,
     {{0, "\\e]", {}, 25}, {25, {}, {ex(altRightBracket)}, {}}}},
    {"EscRightBracketThenLetterIsAltRightBracketAndLetter",
     25,
     {{0, "\\e]a", {ex(altRightBracket), ch('a')}, {}}}},
    {"AnOperatingSystemCommandCutShortIsDroppedAndALaterKeyArrives",
     25,
     {{0, "\\e]11;rgb:00", {}, 25}, {25, {}, {}, {}}, {30, "1", {ch('1')}, {}}}},
    {"EscEscAloneIsAltEsc", 25, {{0, "\\e\\e", {}, 25}, {25, {}, {ex(altEsc)}, {}}}},
    {"EscEscBracketAloneIsDropped", 25, {{0, "\\e\\e[", {}, 25}, {25, {}, {}, {}}}},
    {"SequenceSplitAcrossReadsInTime", 25, {{0, "\\e[1;", {}, 25}, {20, "5D", {ex(ctrlLeft)}, {}}}},
    {"TheWaitRestartsWithEveryByte",
     25,
     {{0, "\\e", {}, 25}, {20, "\\e[", {}, 45}, {40, "1;3", {}, 65}, {60, "A", {ex(altUp)}, {}}}},
    {"LateBytesFirstResolveTheOldPrefix",
     25,
     {{0, "\\e[", {}, 25}, {30, "A", {ex(altLeftBracket), ch('A')}, {}}}},
    {"SequenceCutShortIsDroppedAndLaterKeysArrive",
     25,
     {{0, "\\e[1;5", {}, 25}, {25, {}, {}, {}}, {26, "a", {ch('a')}, {}}}},
    {"Utf8SplitAcrossReads",
     25,
     {{0, "\xe2", {}, 25}, {10, "\x94", {}, 35}, {20, "\x80", {ch(0xC4)}, {}}}},
    {"Utf8CutShortIsDroppedAtTheTimeout",
     25,
     {{0, "\xe2\x94", {}, 25}, {25, {}, {}, {}}, {30, "x", {ch('x')}, {}}}},
    {"BreakMarkSplitAcrossReads",
     25,
     {{0, "\xff", {}, 25}, {5, "\\0", {}, 30}, {6, "\\0", {brk}, {}}}},
    {"OverlongSequenceIsSkippedAcrossReads",
     25,
     {{0, "\\e[1111111111111111111111111111111111111111111111111111111111111111111111", {}, 25},
      {10, "1111;", {}, 35},
      {20, "5Dx", {ch('x')}, {}}}},
    {"AnOverlongSequenceCutShortStopsSkippingAtTheTimeout",
     25,
     {{0, "\\e[1111111111111111111111111111111111111111111111111111111111111111111111", {}, 25},
      {25, {}, {}, {}},
      {30, "A", {ch('A')}, {}}}},
    // An answer cut short: dropped at the timeout; a key typed after it
    // arrives. Its rest, when it comes in time, makes it whole.
    {"AnAnswerCutShortIsDroppedAndALaterKeyArrives",
     25,
     {{0, "\\e[?64;1;2", {}, 25}, {25, {}, {}, {}}, {30, "1", {ch('1')}, {}}}},
    {"ADeviceControlStringCutShortIsDroppedAndALaterKeyArrives",
     25,
     {{0, "\\eP1$r2 q", {}, 25}, {25, {}, {}, {}}, {30, "1\r", {ch('1'), ch(13)}, {}}}},
    {"AnAnswerSplitAcrossReadsInTimeGivesNoKey",
     25,
     {{0, "\\e[?64;", {}, 25}, {20, "1c", {}, {}}, {21, "1", {ch('1')}, {}}}},
    {"LongerConfiguredTimeout",
     100,
     {{0, "\\e", {}, 100}, {99, {}, {}, 100}, {100, {}, {ch(27)}, {}}}},
    {"ZeroTimeoutResolvesAtOnce",
     0,
     {{0, "\\e", {ch(27)}, {}}, {0, "\\e[", {ex(altLeftBracket)}, {}}}},
};

void PrintTo(const TimedCase& c, std::ostream* os) {
  *os << c.name;
}

class TimedDecoding : public ::testing::TestWithParam<TimedCase> {};

TEST_P(TimedDecoding, KeysAndDeadlineAfterEachStep) {
  TerminalKeyDecoder d({.escapeTimeoutMs = GetParam().timeoutMs});
  EXPECT_FALSE(d.deadline().has_value());
  expectSteps(d, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(EscTimeout, TimedDecoding, ::testing::ValuesIn(kTimedCases),
                         [](const ::testing::TestParamInfo<TimedCase>& info) {
                           return info.param.name;
                         });

// While the start query's answers are outstanding (kept, and no device
// attributes read yet) an answer cut by a gap in the line is still an
// answer: it waits for its rest, never becoming keys; the wait for its
// rest outlasts the keeping (the query's wait may end before the rest
// comes). Esc, CSI, DCS and OSC alone wait the remote timeout. Once the
// attributes are in, the local timeout is back.
struct OutstandingCase {
  const char* name;
  bool keepUntilEnd;  // false: the answers are dropped after the first step
  std::vector<Step> steps;
  std::vector<TerminalAnswer> answers;
};

void PrintTo(const OutstandingCase& c, std::ostream* os) {
  *os << c.name;
}

const OutstandingCase kOutstandingCases[] = {
    {"versionSplitInItsMiddleByAGap",
     true,
     {{0, "\\eP>|XTe", {}, 1000},
      {400, "rm(379)\\e\\\\\\e[?64;1c", {}, {}},
      {401, "a", {ch('a')}, {}}},
     {{Kind::version, 0, "XTerm(379)"}, kDeviceAttributes}},
    {"versionSplitByteByByteWith60msGaps",
     true,
     {{0, "\\eP", {}, 150},
      {60, ">", {}, 1060},
      {120, "|", {}, 1120},
      {180, "x", {}, 1180},
      {240, "\\e", {}, 1240},
      {300, "\\\\", {}, {}},
      {360, "\\e[?6c", {}, {}}},
     {{Kind::version, 0, "x"}, kDeviceAttributes}},
    {"attributesSplitAfterTheEscAndAfterTheMarker",
     true,
     {{0, "\\e", {}, 150}, {100, "[?", {}, 1100}, {700, "62;c", {}, {}}, {800, "\\e", {}, 825}},
     {kDeviceAttributes}},
    {"restAfterTheWaitForTheAnswersIsDroppedNotTyped",
     false,
     {{0, "\\eP1$r", {}, 1000},
      {600, "2 q\\e\\\\", {}, {}},
      {610, "\\e[?64c", {}, {}},
      {611, "b", {ch('b')}, {}}},
     {}},
    {"aPieceWithNoRestIsDroppedAtItsWait",
     true,
     {{0, "\\e[?64;1", {}, 1000},
      {999, {}, {}, 1000},
      {1000, {}, {}, {}},
      {1001, "1", {ch('1')}, {}}},
     {}},
    {"anEscTypedMeanwhileIsEscAfterTheRemoteTimeout",
     true,
     {{0, "\\e", {}, 150}, {150, {}, {ch(27)}, {}}},
     {}},
    {"keysBeforeThePieceComeOutAtOnce",
     true,
     {{0, "ab\\eP>|XT", {ch('a'), ch('b')}, 1000}, {300, "erm(1)\\e\\\\", {}, {}}},
     {{Kind::version, 0, "XTerm(1)"}}},
};

class OutstandingAnswers : public ::testing::TestWithParam<OutstandingCase> {};

TEST_P(OutstandingAnswers, ACutAnswerIsStillAnAnswer) {
  const OutstandingCase& c = GetParam();
  TerminalKeyDecoder d({.escapeTimeoutMs = 25});
  d.setKeepAnswers(true);
  std::vector<Step> steps = c.steps;
  expectSteps(d, {steps.front()});
  if (!c.keepUntilEnd) d.setKeepAnswers(false);
  steps.erase(steps.begin());
  expectSteps(d, steps);
  std::vector<TerminalAnswer> answers;
  while (const std::optional<TerminalAnswer> a = d.nextAnswer()) answers.push_back(*a);
  EXPECT_EQ(answers, c.answers);
}

INSTANTIATE_TEST_SUITE_P(StartQuery, OutstandingAnswers, ::testing::ValuesIn(kOutstandingCases),
                         [](const ::testing::TestParamInfo<OutstandingCase>& info) {
                           return info.param.name;
                         });

TEST(TerminalKeyDecoder, ClearDropsPendingBytesAndDecodedKeys) {
  TerminalKeyDecoder d;
  d.feed(bytes("ab\\e[1;5"), 0);
  ASSERT_TRUE(d.hasKey());
  ASSERT_TRUE(d.deadline().has_value());
  d.clear();
  EXPECT_FALSE(d.hasKey());
  EXPECT_FALSE(d.deadline().has_value());
  d.feed("D", 1);  // the rest of the sequence that was dropped is now just text
  EXPECT_EQ(show(drain(d)), show({ch('D')}));
}

// Random bytes, heavy in the ones sequences are made of, in reads of random
// size at random times: nothing breaks, every key is a valid one, and once
// the input has settled the decoder is clean and reads the next keys as typed.
TEST(TerminalKeyDecoder, SurvivesGarbageAndRecovers) {
  const std::string alphabet =
      bytes("\\e\\e\\e[[[OOO;;:0123456789~$^@uABCDPZadzx \x7f\x08\r\t\\0\xff\xc3\xa9\xe2\x94\x80");
  std::mt19937 random(20240611);
  TerminalKeyDecoder d;
  std::int64_t now = 0;
  for (int read = 0; read < 20000; ++read) {
    std::string chunk;
    const int size = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < size; ++i)
      chunk += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    now += std::uniform_int_distribution<int>(0, 30)(random);
    d.feed(chunk, now);
    while (const std::optional<Key> key = d.next()) {
      if (!key->isCtrlBreak()) {
        ASSERT_NE(key->code, 0) << show({*key});
      }
    }
  }
  d.tick(now + 25);
  EXPECT_FALSE(d.deadline().has_value());
  drain(d);
  d.feed(bytes("ok\\e[1;5D"), now + 26);
  EXPECT_EQ(show(drain(d)), show({ch('o'), ch('k'), ex(ctrlLeft)}));
}

}  // namespace
}  // namespace crform::platform
