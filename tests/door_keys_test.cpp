// A BBS caller's keys: the key decoder with bbsClient on, as the door's
// profile builds it. Each row is what one client sends for a key (grouped by
// client, the source in the comment), beside what the local mode makes of
// the same bytes; then Enter, doorway mode and the escape timeout with time
// as data, and the cursor position report the door asks for.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/key.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "tests/key_notation.hpp"

namespace crform::platform {
namespace {

using namespace crform::scan;
using namespace testing_keys;

const TerminalKeyOptions kCaller = TerminalProfile::forAnsiBbs().keys;

TEST(DoorKeys, TheAnsiBbsProfileReadsACallersKeys) {
  EXPECT_TRUE(kCaller.bbsClient);
  TerminalKeyDecoder d(kCaller);
  d.feed(bytes("\\e[V\\0H"), 0);
  EXPECT_EQ(show(drain(d)), show({ex(pageUp), ex(up)}));
}

struct ClientCase {
  const char* input;  // in the notation of bytes()
  std::vector<Key> caller;
  std::vector<Key> local;  // the same bytes from a local terminal, once settled
};

void PrintTo(const ClientCase& c, std::ostream* os) {
  *os << '"' << c.input << '"';
}

const ClientCase kClientCases[] = {
    // --- SyncTERM (CTerm's ANSI-BBS key table; its terminfo entry, syncterm -T).
    {"\\e[A\\e[B\\e[C\\e[D",
     {ex(up), ex(down), ex(right), ex(left)},
     {ex(up), ex(down), ex(right), ex(left)}},
    {"\\e[H\\e[K", {ex(home), ex(end)}, {ex(home), ex(end)}},
    {"\\e[@", {ex(insert)}, {}},
    {"\\e[V\\e[U", {ex(pageUp), ex(pageDown)}, {}},
    {"\\e[3~", {ex(del)}, {ex(del)}},
    {"\\e[11~\\e[12~\\e[13~\\e[14~\\e[15~",
     {ex(f1), ex(f1 + 1), ex(f1 + 2), ex(f1 + 3), ex(f1 + 4)},
     {ex(f1), ex(f1 + 1), ex(f1 + 2), ex(f1 + 3), ex(f1 + 4)}},
    {"\\e[17~\\e[21~\\e[23~\\e[24~",
     {ex(f1 + 5), ex(f10), ex(f11), ex(f12)},
     {ex(f1 + 5), ex(f10), ex(f11), ex(f12)}},
    {"\\e[11;2~\\e[15;5~\\e[21;3~\\e[24;2~\\e[23;5~",
     {ex(shiftF1), ex(ctrlF1 + 4), ex(altF10), ex(shiftF12), ex(ctrlF11)},
     {ex(shiftF1), ex(ctrlF1 + 4), ex(altF10), ex(shiftF12), ex(ctrlF11)}},
    {"\\e[Z", {ex(shiftTab)}, {ex(shiftTab)}},
    // Backspace: 0x7F and 0x08 both, until the door knows the client (see
    // BackspaceAndDelete below).
    {"\\x7f\\x08", {ch(8), ch(8)}, {ch(8), ch(8)}},

    // --- qodem (ANSI emulation) and SyncTERM 1.x: SS3 P-S, SS3 t for F5.
    {"\\eOP\\eOQ\\eOR\\eOS",
     {ex(f1), ex(f1 + 1), ex(f1 + 2), ex(f1 + 3)},
     {ex(f1), ex(f1 + 1), ex(f1 + 2), ex(f1 + 3)}},
    {"\\eOt", {ex(f1 + 4)}, {ch('4')}},

    // --- icy_term: F1-F5 as CSI O and the letter; CSI O and anything else
    // stays a focus report, dropped. Ctrl-Left and Ctrl-Right as ^A and ^F.
    {"\\e[OP\\e[OQ\\e[OR\\e[OS\\e[OT",
     {ex(f1), ex(f1 + 1), ex(f1 + 2), ex(f1 + 3), ex(f1 + 4)},
     {ch('P'), ch('Q'), ch('R'), ch('S'), ch('T')}},
    {"\\e[Oa", {ch('a')}, {ch('a')}},
    {"\\e\\e[OP", {ex(altF1)}, {ch('P')}},
    {"\\x01\\x06", {ch(1), ch(6)}, {ch(1), ch(6)}},

    // --- A telnet client in xterm, VTE, tmux (what the local mode reads).
    {"\\e[1;5D\\e[1;5C\\eOA\\e[2~\\e[5~\\e[6~\\e[1~\\e[4~",
     {ex(ctrlLeft), ex(ctrlRight), ex(up), ex(insert), ex(pageUp), ex(pageDown), ex(home), ex(end)},
     {ex(ctrlLeft), ex(ctrlRight), ex(up), ex(insert), ex(pageUp), ex(pageDown), ex(home),
      ex(end)}},
    {"\\e[1;5R\\e[1;2P", {ex(ctrlF1 + 2), ex(shiftF1)}, {ex(ctrlF1 + 2), ex(shiftF1)}},
    {"\\ea\\e1", {ex(altA), ex(alt1)}, {ex(altA), ex(alt1)}},
    // ... and in st, which sends its own forms without smkx.
    {"\\e[4h\\e[P\\e[2K\\e[M",
     {ex(insert), ex(del), ex(del), ex(ctrlDelete)},
     {ex(insert), ex(del), ex(del), ex(ctrlDelete)}},

    // --- Doorway mode: NUL and the PC scan code, the key the local mode
    // gives for it; any scan code.
    {"\\0H\\0P\\0K\\0M",
     {ex(up), ex(down), ex(left), ex(right)},
     {ex(ctrl2), ch('H'), ex(ctrl2), ch('P'), ex(ctrl2), ch('K'), ex(ctrl2), ch('M')}},
    {"\\0G\\0O\\0R\\0S\\0I\\0Q",
     {ex(home), ex(end), ex(insert), ex(del), ex(pageUp), ex(pageDown)},
     {ex(ctrl2), ch('G'), ex(ctrl2), ch('O'), ex(ctrl2), ch('R'), ex(ctrl2), ch('S'), ex(ctrl2),
      ch('I'), ex(ctrl2), ch('Q')}},
    {"\\0;\\0D\\0\\x85\\0\\x86",
     {ex(f1), ex(f10), ex(f11), ex(f12)},
     {ex(ctrl2), ch(';'), ex(ctrl2), ch('D'), ex(ctrl2), ex(ctrl2)}},
    {"\\0s\\0t\\0w\\0u",
     {ex(ctrlLeft), ex(ctrlRight), ex(ctrlHome), ex(ctrlEnd)},
     {ex(ctrl2), ch('s'), ex(ctrl2), ch('t'), ex(ctrl2), ch('w'), ex(ctrl2), ch('u')}},
    {"\\0T\\0^\\0h\\0\\x87\\0\\x8c",
     {ex(shiftF1), ex(ctrlF1), ex(altF1), ex(shiftF11), ex(altF12)},
     {ex(ctrl2), ch('T'), ex(ctrl2), ch('^'), ex(ctrl2), ch('h'), ex(ctrl2), ex(ctrl2)}},
    {"\\0\\x1e\\0\\x2d\\0\\x0f\\0\\x03",
     {ex(altA), ex(altX), ex(shiftTab), ex(ctrl2)},
     {ex(ctrl2), ch(0x1e), ex(ctrl2), ch('-'), ex(ctrl2), ch(0x0f), ex(ctrl2), ch(3)}},
    {"\\0\\xa5\\0\\x01", {ex(0xA5), ex(altEsc)}, {ex(ctrl2), ex(ctrl2), ch(1)}},
    // NUL NUL: Ctrl-2, then a NUL read afresh; NUL before a PARMRK mark.
    {"\\0\\0a", {ex(ctrl2), ex(0x61)}, {ex(ctrl2), ex(ctrl2), ch('a')}},
    {"\\0\\xff\\xff\\0\\xff\\0\\0",
     {ex(ctrl2), ch(0xFF), ex(ctrl2), brk},
     {ex(ctrl2), ex(ctrl2), brk}},
    // Esc, then a doorway key: no client sends Alt as Esc NUL.
    {"\\e\\0H", {ch(27), ex(up)}, {ex(alt1 + 1), ch('H')}},

    // --- Enter as CR, CR LF or CR NUL; a lone LF stays Ctrl-Enter. A CR NUL
    // takes the NUL even where a doorway key could have begun.
    {"\r\r\n\r\\0", {ch(13), ch(13), ch(13)}, {ch(13), ch(13), ch(10), ch(13), ex(ctrl2)}},
    {"\n\r\n\n", {ch(10), ch(13), ch(10)}, {ch(10), ch(13), ch(10), ch(10)}},
    {"a\r\\0H", {ch('a'), ch(13), ch('H')}, {ch('a'), ch(13), ex(ctrl2), ch('H')}},
    {"\r\\0\\0H", {ch(13), ex(up)}, {ch(13), ex(ctrl2), ex(ctrl2), ch('H')}},

    // --- Ctrl-C and Ctrl-Break as locally; a data 0xFF is character 255.
    {"\\x03\\xff\\0\\0", {ch(3), brk}, {ch(3), brk}},
    {"\\xff\\xff", {ch(0xFF)}, {}},

    // --- Code page 437 text as it is where it is no UTF-8; Esc before it is Esc.
    {"\\x82\\x9c\\xc4\\xe1\\xfe", {ch(0x82), ch(0x9C), ch(0xC4), ch(0xE1), ch(0xFE)}, {}},
    {"\\e\\x82", {ch(27), ch(0x82)}, {}},
    // A lead byte that nothing valid follows, overlong forms, a surrogate:
    // each byte the code page 437 character it is (the local mode drops them).
    {"\\xc3(", {ch(0xC3), ch('(')}, {ch('(')}},
    {"\\xc0\\xaf\\xed\\xa0\\x80", {ch(0xC0), ch(0xAF), ch(0xED), ch(0xA0), ch(0x80)}, {}},

    // --- UTF-8 from a caller's UTF-8 terminal: the character it encodes, in
    // code page 437, as the local mode reads it.
    {"Zo\\xc3\\xab\\xc3\\xa9",
     {ch('Z'), ch('o'), ch(0x89), ch(0x82)},
     {ch('Z'), ch('o'), ch(0x89), ch(0x82)}},
    {"\\xe2\\x94\\x80\\xc2\\xa0\\xcf\\x80",
     {ch(0xC4), ch(0xFF), ch(0xE3)},
     {ch(0xC4), ch(0xFF), ch(0xE3)}},
    // A control code's glyph is that code typed as a glyph, never the key.
    {"\\xe2\\x99\\xaa\\xe2\\x8c\\x82\\xe2\\x98\\xba",
     {Key::glyph(13), Key::glyph(0x7F), Key::glyph(1)},
     {Key::glyph(13), Key::glyph(0x7F), Key::glyph(1)}},
    // No code page 437 character: the bell (Ctrl-G) for the caller.
    {"\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80a", {ch(7), ch(7), ch('a')}, {ch('a')}},
    {"\\e\\xc3\\xa9", {ch(27), ch(0x82)}, {}},
};

class FromABbsClient : public ::testing::TestWithParam<ClientCase> {};

TEST_P(FromABbsClient, IsTheKeyTheLocalModeGives) {
  const std::string in = bytes(GetParam().input);
  const std::string expected = show(GetParam().caller);

  TerminalKeyDecoder whole(kCaller);
  whole.feed(in, 0);
  EXPECT_EQ(show(drain(whole)), expected) << "fed at once";
  EXPECT_FALSE(whole.deadline().has_value()) << "nothing may stay pending";

  TerminalKeyDecoder split(kCaller);
  for (char c : in) split.feed(std::string_view(&c, 1), 0);
  EXPECT_EQ(show(drain(split)), expected) << "fed byte by byte";

  TerminalKeyDecoder followed(kCaller);
  followed.feed(in + "x", 0);
  std::vector<Key> withX = GetParam().caller;
  withX.push_back(ch('x'));
  EXPECT_EQ(show(drain(followed)), show(withX)) << "a key after it must survive";

  TerminalKeyDecoder local;
  local.feed(in, 0);
  local.tick(1000);
  EXPECT_EQ(show(drain(local)), show(GetParam().local)) << "the local mode";
}

INSTANTIATE_TEST_SUITE_P(Clients, FromABbsClient, ::testing::ValuesIn(kClientCases),
                         [](const ::testing::TestParamInfo<ClientCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

// --- Time as data: each step feeds bytes (or only tells the time) and lists
// the keys that come out after it and the deadline left pending.

struct TimedCase {
  const char* name;
  int timeoutMs;  // as configured; a caller's decoder waits at least 150 ms
  std::vector<Step> steps;
};

void PrintTo(const TimedCase& c, std::ostream* os) {
  *os << c.name;
}

const TimedCase kTimedCases[] = {
    {"LoneEscWaitsTheRemoteTimeout",
     25,
     {{1000, "\\e", {}, 1150}, {1149, {}, {}, 1150}, {1150, {}, {ch(27)}, {}}}},
    {"ALongerConfiguredTimeoutStays",
     400,
     {{0, "\\e", {}, 400}, {399, {}, {}, 400}, {400, {}, {ch(27)}, {}}}},
    {"SequenceSplitAcrossSegments", 25, {{0, "\\e[", {}, 150}, {120, "V", {ex(pageUp)}, {}}}},
    {"SequenceSplitTwiceEachGapInTime",
     25,
     {{0, "\\e", {}, 150}, {140, "[1", {}, 290}, {280, "5;5~", {ex(ctrlF1 + 4)}, {}}}},
    {"LoneNulIsCtrl2AtTheTimeout",
     25,
     {{0, "\\0", {}, 150}, {149, {}, {}, 150}, {150, {}, {ex(ctrl2)}, {}}}},
    {"NulThenScanCodeInTheNextRead", 25, {{0, "\\0", {}, 150}, {100, "H", {ex(up)}, {}}}},
    {"NulThenByteTooLateIsCtrl2AndTheByte",
     25,
     {{0, "\\0", {}, 150}, {150, "H", {ex(ctrl2), ch('H')}, {}}}},
    {"CrNulSplitIsOneEnter",
     25,
     {{0, "\r", {ch(13)}, {}}, {100, "\\0", {}, {}}, {110, "a", {ch('a')}, {}}}},
    {"CrLfSplitIsOneEnter", 25, {{0, "\r", {ch(13)}, {}}, {149, "\n", {}, {}}}},
    {"LfTooLateAfterCrIsCtrlEnter", 25, {{0, "\r", {ch(13)}, {}}, {150, "\n", {ch(10)}, {}}}},
    {"NulTooLateAfterCrBeginsADoorwayKey",
     25,
     {{0, "\r", {ch(13)}, {}}, {150, "\\0", {}, 300}, {200, "P", {ex(down)}, {}}}},
    {"DoorwayKeyRightAfterEnterInItsOwnRead",
     25,
     {{0, "\r", {ch(13)}, {}}, {40, "\\0P", {ex(down)}, {}}}},
    {"OnlyTheReadRightAfterTheCrPairs",
     25,
     {{0, "\r", {ch(13)}, {}}, {10, "a", {ch('a')}, {}}, {20, "\n", {ch(10)}, {}}}},
    {"CsiOSplitBeforeItsLetter", 25, {{0, "\\e[O", {}, 150}, {100, "T", {ex(f1 + 4)}, {}}}},
    {"Utf8SplitAcrossReads", 25, {{0, "\\xc3", {}, 150}, {100, "\\xa9", {ch(0x82)}, {}}}},
    {"Utf8SplitTwiceEachGapInTime",
     25,
     {{0, "\\xe2", {}, 150}, {100, "\\x94", {}, 250}, {200, "\\x80", {ch(0xC4)}, {}}}},
    {"LeadByteAloneIsCodePage437AtTheTimeout",
     25,
     {{0, "\\xc3", {}, 150}, {149, {}, {}, 150}, {150, {}, {ch(0xC3)}, {}}}},
    {"ContinuationTooLateIsTwoCodePage437Characters",
     25,
     {{0, "\\xc3", {}, 150}, {150, "\\xa9", {ch(0xC3), ch(0xA9)}, {}}}},
    {"CutThreeByteSequenceAtTheTimeout",
     25,
     {{0, "\\xe2\\x94", {}, 150}, {150, {}, {ch(0xE2), ch(0x94)}, {}}}},
    {"CsiOAloneIsDroppedAtTheTimeout",
     25,
     {{0, "\\e[O", {}, 150}, {150, {}, {}, {}}, {160, "T", {ch('T')}, {}}}},
};

class CallerTiming : public ::testing::TestWithParam<TimedCase> {};

TEST_P(CallerTiming, KeysAndDeadlineAfterEachStep) {
  TerminalKeyOptions options = kCaller;
  options.escapeTimeoutMs = GetParam().timeoutMs;
  TerminalKeyDecoder d(options);
  expectSteps(d, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(RemoteLine, CallerTiming, ::testing::ValuesIn(kTimedCases),
                         [](const ::testing::TestParamInfo<TimedCase>& info) {
                           return info.param.name;
                         });

// --- Backspace and Delete. A client that sends 0x08 for Backspace and 0x7F
// for Delete (qodem in doorway mode, SyncTERM) is told by deleteSendsDel;
// every other client's 0x7F is its Backspace. CSI 3 ~ and NUL S are Delete
// for both, and Alt (an Esc before) goes with the key.
TEST(DoorKeys, BackspaceAndDeleteAsTheClientSendsThem) {
  const std::string in = bytes("\\x08\\x7f\\e[3~\\0S\\e\\x7f");
  TerminalKeyDecoder backspace(kCaller);
  backspace.feed(in, 0);
  EXPECT_EQ(show(drain(backspace)), show({ch(8), ch(8), ex(del), ex(del), ex(altBackspace)}));

  TerminalKeyOptions options = kCaller;
  options.deleteSendsDel = true;
  TerminalKeyDecoder deleting(options);
  deleting.feed(in, 0);
  EXPECT_EQ(show(drain(deleting)), show({ch(8), ex(del), ex(del), ex(del), ex(altDelete)}));

  // Told once the keys before are read: those stay as they were.
  TerminalKeyDecoder told(kCaller);
  told.feed("\x7f", 0);
  told.setDeleteSendsDel(true);
  told.feed("\x7f", 1);
  EXPECT_EQ(show(drain(told)), show({ch(8), ex(del)}));

  // The local mode never reads it so.
  TerminalKeyOptions local;
  local.deleteSendsDel = true;
  TerminalKeyDecoder localDecoder(local);
  localDecoder.feed("\x7f", 0);
  EXPECT_EQ(show(drain(localDecoder)), show({ch(8)}));
}

TEST(DoorKeys, ClearForgetsACrWaitingForItsNul) {
  TerminalKeyDecoder d(kCaller);
  d.feed("\r", 0);
  drain(d);
  d.clear();
  d.feed(std::string_view("\0", 1), 10);
  d.tick(200);
  EXPECT_EQ(show(drain(d)), show({ex(ctrl2)}));
}

// --- The cursor position report the door asks for (CSI 6 n) is an answer
// while the answers are kept, never a key; otherwise it is read as in the
// local mode, where CSI 1 ; m R is F3 with a modifier. The local mode never
// takes it as an answer.

using Kind = TerminalAnswer::Kind;

TerminalAnswer position(int row, int column) {
  return {Kind::cursorPosition, 0, {}, row, column};
}

struct PositionCase {
  const char* name;
  const char* input;
  TerminalKeyOptions options;
  std::vector<TerminalAnswer> answers;
  std::vector<Key> keys;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << c.name;
}

const TerminalKeyOptions kAsking = [] {
  TerminalKeyOptions o = kCaller;
  o.keepAnswers = true;
  return o;
}();

const PositionCase kPositionCases[] = {
    {"FullScreen", "\\e[25;80R", kAsking, {position(25, 80)}, {}},
    {"WithStatusLineAndKeysAround",
     "a\\e[24;80Rb",
     kAsking,
     {position(24, 80)},
     {ch('a'), ch('b')}},
    {"RowOneIsAPositionWhileAsked", "\\e[1;5R", kAsking, {position(1, 5)}, {}},
    {"AbsentAndZeroCountAsOne",
     "\\e[;R\\e[0;0R\\e[R",
     kAsking,
     {position(1, 1), position(1, 1)},
     {ex(f1 + 2)}},
    {"OverlargeIsClamped", "\\e[99999999;132R", kAsking, {position(10'000'000, 132)}, {}},
    {"WithCtermsAttributes",
     "\\e[25;80R\\e[=67;84;101;114;109;1;316c",
     kAsking,
     {position(25, 80), {Kind::deviceAttributes, 0, "\x1b[=67;84;101;114;109;1;316c"}},
     {}},
    {"ThreeFieldsIsNoPosition", "\\e[25;80;1R1", kAsking, {}, {ch('1')}},
    {"SubFieldsIsNoPosition", "\\e[25:1;80R1", kAsking, {}, {ch('1')}},
    {"PrivateMarkerIsNoPosition", "\\e[?25;80R1", kAsking, {}, {ch('1')}},
    {"NotAskedAPositionIsDropped", "\\e[25;80R1", kCaller, {}, {ch('1')}},
    {"NotAskedCtrlF3StaysAKey", "\\e[1;5R", kCaller, {}, {ex(ctrlF1 + 2)}},
    {"LocalModeNeverTakesIt", "\\e[25;80R\\e[1;5R", {.keepAnswers = true}, {}, {ex(ctrlF1 + 2)}},
};

class CursorPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(CursorPosition, IsAnAnswerOnlyWhileAsked) {
  const PositionCase& c = GetParam();
  const std::string in = bytes(c.input);
  TerminalKeyDecoder whole(c.options);
  whole.feed(in, 0);
  TerminalKeyDecoder split(c.options);
  for (char b : in) split.feed(std::string_view(&b, 1), 0);
  for (TerminalKeyDecoder* d : {&whole, &split}) {
    EXPECT_EQ(show(drain(*d)), show(c.keys));
    std::vector<TerminalAnswer> answers;
    while (const std::optional<TerminalAnswer> a = d->nextAnswer()) answers.push_back(*a);
    EXPECT_EQ(answers, c.answers);
    EXPECT_FALSE(d->deadline().has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(DoorQuery, CursorPosition, ::testing::ValuesIn(kPositionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crform::platform
