// Bytes a terminal sends that are no keys and no answer the program asked
// for: old-style X10 mouse reports, operating system commands of any first
// byte, SOS, PM and APC strings (kitty's graphics answers), controls in
// their 8-bit C1 form (raw, or as UTF-8), and strings far longer than any
// key. None of them reaches the program as text: each is read whole and
// dropped, and an answer among them is still read as the answer. The key
// decoder with time as data.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/terminal_keys.hpp"
#include "tests/key_notation.hpp"

namespace crform::platform {
namespace {

using namespace crform::scan;
using namespace testing_keys;
using Kind = TerminalAnswer::Kind;

const TerminalAnswer kAttributes{Kind::deviceAttributes, 0};

std::string repeated(std::size_t n, char c) {
  return std::string(n, c);
}

struct ForeignCase {
  const char* name;
  std::string input;  // the bytes, after bytes() where written in its notation
  std::vector<Key> keys;
  std::vector<TerminalAnswer> answers = {};  // where the answers are kept
  // Fed byte by byte the same keys come out (false: the form is told only
  // by the bytes that come with it in one read).
  bool splits = true;
};

void PrintTo(const ForeignCase& c, std::ostream* os) {
  *os << c.name;
}

const ForeignCase kForeignCases[] = {
    // --- X10 mouse reports: CSI M, button, column, row (each plus 32),
    // one read; a press and a release, the wheel, a far corner (bytes past
    // 0x7F, a real 0xFF doubled by PARMRK), Alt's Esc before one.
    {"x10Press", bytes("a\\e[M !!b"), {ch('a'), ch('b')}, {}, false},
    {"x10PressAndRelease", bytes("\\e[M $%\\e[M#$%c"), {ch('c')}, {}, false},
    {"x10Wheel", bytes("\\e[Ma!!\\e[Mb!!c"), {ch('c')}, {}, false},
    {"x10FarCorner", bytes("\\e[M \\xff\\xff\\xf9c"), {ch('c')}, {}, false},
    {"x10AfterAnEsc", bytes("\\e\\e[M !!c"), {ch('c')}, {}, false},
    // --- Operating system commands whose first byte is no digit: xterm's
    // title and icon reports (CSI 21 t, CSI 20 t), ended by ST or BEL. Like
    // SOS, PM and APC below, they begin as an Alt key does: read as a string
    // where the end comes in the same read (fed byte by byte, the Alt key).
    {"titleReport", bytes("\\e]lvim: notes.txt\\e\\\\1"), {ch('1')}, {}, false},
    {"iconReport", bytes("\\e]Lvim\\x071"), {ch('1')}, {}, false},
    {"titleReportInUtf8", bytes("\\e]l\xc3\xa9t\xc3\xa9\\e\\\\1"), {ch('1')}, {}, false},
    // --- SOS, PM and APC: kitty's graphics protocol answers, and the two
    // no terminal sends but a program may echo.
    {"kittyGraphicsOk", bytes("\\e_Gi=31;OK\\e\\\\1"), {ch('1')}, {}, false},
    {"kittyGraphicsError", bytes("\\e_Gi=1;ENOENT:file not found\\e\\\\\r"), {ch(13)}, {}, false},
    {"privacyMessage", bytes("\\e^secret\\e\\\\1"), {ch('1')}, {}, false},
    {"startOfString", bytes("\\eXanything at all\\x071"), {ch('1')}, {}, false},
    // --- 8-bit controls, where no UTF-8 character can begin: CSI (0x9B),
    // SS3 (0x8F), DCS (0x90), OSC (0x9D), APC (0x9F), PM (0x9E), SOS (0x98)
    // and ST (0x9C); the answers read as the 7-bit ones.
    {"c1Attributes", bytes("\\x9b?64;1;2c1"), {ch('1')}, {kAttributes}},
    {"c1SecondaryAttributes", bytes("\\x9b>41;379;0c1"), {ch('1')}},
    {"c1Version",
     bytes("\\x90>|XTerm(379)\\x9c\\x9b?64c1"),
     {ch('1')},
     {{Kind::version, 0, "XTerm(379)"}, kAttributes}},
    {"c1CursorStyle",
     bytes("\\x90"
           "1$r2 q\\x9c1"),
     {ch('1')},
     {{Kind::cursorStyle, 2}}},
    {"c1StringEndedBy7BitSt", bytes("\\x90>|x\\e\\\\1"), {ch('1')}, {{Kind::version, 0, "x"}}},
    {"c1Colour",
     bytes("\\x9d"
           "11;rgb:0000/0000/0000\\x9c1"),
     {ch('1')}},
    {"c1ColourWithBell",
     bytes("\\x9d"
           "11;rgb:0/0/0\\x071"),
     {ch('1')}},
    {"c1Apc", bytes("\\x9fGi=1;OK\\x9c1"), {ch('1')}},
    {"c1PmAndSos", bytes("\\x9epm\\x9c\\x98sos\\x9c1"), {ch('1')}},
    {"c1Ss3", bytes("\\x8fP1"), {ex(f1), ch('1')}},  // a VT220's PF1 in 8-bit form
    {"c1StAlone", bytes("\\x9c1"), {ch('1')}},
    {"c1Others", bytes("\\x84\\x85\\x8e1"), {ch('1')}},
    // The same controls as UTF-8 (U+0080-U+009F: xterm sends them so under
    // UTF-8 with 8-bit controls on).
    {"utf8C1Attributes", bytes("\xc2\\x9b?62c1"), {ch('1')}, {kAttributes}},
    {"utf8C1Version",
     bytes("\xc2\\x90>|XTerm(1)\xc2\\x9c1"),
     {ch('1')},
     {{Kind::version, 0, "XTerm(1)"}}},
    {"utf8C1Colour",
     bytes("\xc2\\x9d"
           "10;rgb:ff/ff/ff\xc2\\x9c"
           "1"),
     {ch('1')}},
    // An Esc before an 8-bit control is a sequence broken off.
    {"escBeforeC1", bytes("\\e\\x9b?62c1"), {ch('1')}, {kAttributes}},
    // Inside UTF-8 text, 0x80-0x9F are continuation bytes, never controls:
    // ě (C4 9B), Ŝ (C5 9C), ▐ (E2 96 90). A character broken off by one
    // takes it along.
    {"continuationBytesStayText",
     bytes("\xc4\\x9b\xc5\\x9c\xe2\\x96\\x90"
           "1"),
     {ch(0xDE), ch('1')}},
    {"brokenCharacterTakesItsC1Byte", bytes("\xe0\\x9b?62c"), {ch('?'), ch('6'), ch('2'), ch('c')}},
    // A string's body as 8-bit text: 0x9C is ST only where an 8-bit byte
    // began the string; in a 7-bit one it is part of the text.
    {"titleWithA9CByte", bytes("\\e]lx\xc5\\x9cy\\e\\\\1"), {ch('1')}, {}, false},
    // --- Strings far longer than any key: XTVERSION's answer of 10,000
    // bytes is still the answer (its text read from its first 256 bytes),
    // a clipboard answer of 20,000 bytes is dropped; neither leaves a byte
    // of text behind.
    {"longVersion",
     bytes("\\eP>|") + "XTerm(" + repeated(10000, '9') + ")" + bytes("\\e\\\\1"),
     {ch('1')},
     {{Kind::version, 0, "XTerm(" + repeated(248, '9')}}},
    {"longClipboard", bytes("\\e]52;c;") + repeated(20000, 'A') + bytes("\\x071"), {ch('1')}},
    {"longC1String", bytes("\\x9f") + repeated(10000, 'G') + bytes("\\x9c1"), {ch('1')}},
    {"longStringCutByTheAttributes",
     bytes("\\eP>|") + repeated(5000, 'x') + bytes("\\e[?62c1"),
     {ch('1')},
     {kAttributes}},
    // A string cut off by CAN or SUB, as a VT takes it.
    {"stringCancelled",
     bytes("\\eP>|x\\x18"
           "1\\e]11;x\\x1a"
           "2"),
     {ch('1'), ch('2')}},
};

// Each whole, byte by byte where it splits, and followed by a key: the keys
// typed beside it, nothing pending after it; the answers where kept.
class ForeignBytes : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignBytes, AreNeverTextAndAnAnswerStaysAnAnswer) {
  const ForeignCase& c = GetParam();
  struct Feed {
    const char* how;
    bool byteByByte;
    bool keep;
  };
  std::vector<Feed> feeds = {{"whole, answers dropped", false, false},
                             {"whole, answers kept", false, true}};
  if (c.splits) feeds.push_back({"byte by byte, answers kept", true, true});
  for (const Feed& f : feeds) {
    SCOPED_TRACE(f.how);
    TerminalKeyDecoder d({.keepAnswers = f.keep});
    if (f.byteByByte) {
      for (const char b : c.input) d.feed(std::string_view(&b, 1), 0);
    } else {
      d.feed(c.input, 0);
    }
    EXPECT_EQ(show(drain(d)), show(c.keys));
    std::vector<TerminalAnswer> answers;
    while (const std::optional<TerminalAnswer> a = d.nextAnswer()) answers.push_back(*a);
    EXPECT_EQ(answers, f.keep ? c.answers : std::vector<TerminalAnswer>{});
    EXPECT_FALSE(d.deadline().has_value()) << "nothing may stay pending";
    d.feed("x", 1);
    EXPECT_EQ(show(drain(d)), show({ch('x')})) << "a key after it";
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, ForeignBytes, ::testing::ValuesIn(kForeignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Time as data: what the Alt keys that share a string's introducer
// still are, and how a string that comes in pieces is read.

struct TimedForeignCase {
  const char* name;
  bool outstanding;  // the start query's answers are awaited
  std::vector<Step> steps;
};

void PrintTo(const TimedForeignCase& c, std::ostream* os) {
  *os << c.name;
}

const TimedForeignCase kTimedForeignCases[] = {
    // Alt with ], X, ^ or _ and keys after it, with no string's end among
    // them: the keys they are, at once.
    {"altXThenLetters", false, {{0, "\\eXab", {ex(altX), ch('a'), ch('b')}, {}}}},
    {"altRightBracketThenEnter",
     false,
     {{0, "\\e]ab\r", {ex(altRightBracket), ch('a'), ch('b'), ch(13)}, {}}}},
    // A string of that kind cut at its ST's Esc waits for the rest, and is
    // dropped whole at the timeout.
    {"titleReportCutAtItsSt", false, {{0, "\\e]ltitle\\e", {}, 25}, {10, "\\\\1", {ch('1')}, {}}}},
    {"titleReportCutAtItsStAndNoRest",
     false,
     {{0, "\\e]ltitle\\e", {}, 25}, {25, {}, {}, {}}, {30, "1", {ch('1')}, {}}}},
    // A string whose introducer only a string has (DCS and a parameter
    // byte, OSC and a digit, every 8-bit one) in pieces: none of it is a key.
    {"c1StringInPieces",
     false,
     {{0, "\\x9f", {}, 25}, {10, "Gi=1;", {}, 35}, {20, "OK\\x9c1", {ch('1')}, {}}}},
    {"longStringAcrossReads",
     false,
     {{0, "\\e]52;c;AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", {}, 25},
      {20, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", {}, 45},
      {40, "AAAA\\x07z", {ch('z')}, {}}}},
    {"stringCutShortIsDroppedAndALaterKeyArrives",
     false,
     {{0, "\\x90>|XTe", {}, 25}, {25, {}, {}, {}}, {30, "rm\\x9c", {ch('r'), ch('m')}, {}}}},
    // While the answers are awaited, an 8-bit answer's prefix waits as the
    // 7-bit one does.
    {"c1CsiAloneWaitsTheRemoteTimeout", true, {{0, "\\x9b", {}, 150}, {100, "?62c", {}, {}}}},
    {"c1AnswerCutWaitsForItsRest", true, {{0, "\\x9b?64;", {}, 1000}, {600, "1c1", {ch('1')}, {}}}},
    {"c1VersionCutWaitsForItsRest",
     true,
     {{0, "\\x90>|XT", {}, 1000}, {700, "erm(1)\\x9c\\x9b?1c1", {ch('1')}, {}}}},
    {"utf8C1CsiAloneWaitsTheRemoteTimeout",
     true,
     {{0, "\xc2\\x9b", {}, 150}, {140, "?62c", {}, {}}}},
    // An 8-bit CSI cut short is dropped, never a key.
    {"c1CsiAloneIsNoKey", false, {{0, "\\x9b", {}, 25}, {25, {}, {}, {}}}},
};

class TimedForeignBytes : public ::testing::TestWithParam<TimedForeignCase> {};

TEST_P(TimedForeignBytes, KeysAndDeadlineAfterEachStep) {
  TerminalKeyDecoder d({.escapeTimeoutMs = 25});
  if (GetParam().outstanding) d.setKeepAnswers(true);
  expectSteps(d, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TimedForeignBytes, ::testing::ValuesIn(kTimedForeignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random bytes heavy in the ones strings, 8-bit controls and mouse reports
// are made of, in reads of random size at random times, with the answers
// awaited and not: every key a valid one, the bodies bounded, and once the
// input has settled the decoder reads the next keys as typed.
TEST(ForeignGarbage, NeverBreaksTheDecoder) {
  const std::string alphabet = bytes(
      "\\e\\e\\e[[]]]PPXX^__M ;>|?0123456789cqlG\\x07\\x18\\\\\\x90\\x9b\\x9c\\x9d"
      "\\x9f\\x8f\\x84\\xc2\\xc3\\xe2\\x96\\xff\\0\\r");
  for (const bool outstanding : {false, true}) {
    SCOPED_TRACE(outstanding ? "answers awaited" : "no answers awaited");
    std::mt19937 random(20270105);
    TerminalKeyDecoder d({.escapeTimeoutMs = 25});
    if (outstanding) d.setKeepAnswers(true);
    std::int64_t now = 0;
    for (int read = 0; read < 20000; ++read) {
      std::string chunk;
      const int size = std::uniform_int_distribution<int>(1, 16)(random);
      for (int i = 0; i < size; ++i)
        chunk +=
            alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
      now += std::uniform_int_distribution<int>(0, 40)(random);
      d.feed(chunk, now);
      while (const std::optional<Key> key = d.next()) {
        if (!key->isCtrlBreak()) {
          ASSERT_NE(key->code, 0) << show({*key});
        }
      }
      while (const std::optional<TerminalAnswer> answer = d.nextAnswer())
        ASSERT_LE(answer->text.size(), 256u);
    }
    d.tick(now + kAnswerPieceWaitMs);
    EXPECT_FALSE(d.deadline().has_value());
    drain(d);
    d.feed(bytes("ok\\e[1;5D"), now + kAnswerPieceWaitMs + 1);
    EXPECT_EQ(show(drain(d)), show({ch('o'), ch('k'), ex(ctrlLeft)}));
  }
}

}  // namespace
}  // namespace crform::platform
