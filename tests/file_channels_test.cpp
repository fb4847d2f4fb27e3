// The file channels on real files in a temporary directory: where appended
// bytes land, when they reach the file, the channel checks, and each failure
// with its error number, its channel freed and no byte of other files lost.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/file_name.hpp"
#include "tests/channel_rig.hpp"
#include "tests/console_fixture.hpp"

namespace crform {
namespace {

using testing::ChannelRig;
using Op = testing::FaultyHostFiles::Op;

std::string lineOf(std::string_view text) {
  std::string line = "\"";
  line.append(text).append("\"\r\n");
  return line;
}

int countOf(const std::vector<std::string>& calls, std::string_view prefix) {
  return static_cast<int>(std::count_if(
      calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

std::vector<std::string> writes(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    if (c.rfind("write", 0) == 0) out.push_back(c);
  }
  return out;
}

// Every host file that was opened was closed exactly once.
void expectEachFileClosedOnce(const std::vector<std::string>& calls) {
  int opened = 0;
  for (const auto& c : calls) {
    const bool opening = c.rfind("open ", 0) == 0 || c.rfind("create ", 0) == 0;
    if (opening && c.find(" -> ") == std::string::npos) ++opened;
  }
  EXPECT_EQ(countOf(calls, "close"), opened);
}

int occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Where appended bytes land.

struct AppendCase {
  const char* label;
  std::optional<std::string> before;  // nothing: no file yet
  std::string text;
  std::string after;
  // What another program made of the file while the channel was open (the
  // form waited at its questions): the whole file when the line is written.
  // The end is looked for again at the first write.
  std::optional<std::string> atWrite = std::nullopt;
};

void PrintTo(const AppendCase& c, std::ostream* os) {
  *os << c.label;
}

class AppendPosition : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendPosition, FileHoldsExactlyTheseBytes) {
  const AppendCase& c = GetParam();
  ChannelRig rig;
  if (c.before) rig.files.put("JOHNNY", *c.before);
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("johnny", 2);
    if (c.atWrite) rig.files.put("JOHNNY", *c.atWrite);
    rig.channels().writeQuotedLine(2, c.text);
    rig.channels().close({2});
  }),
            ErrorNumber::none);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), c.after);
  EXPECT_EQ(rig.files.list(), std::vector<std::string>{"JOHNNY"});
}

std::string withMarkerAt(std::size_t size, std::size_t at) {
  std::string bytes(size, 'a');
  bytes[at] = 0x1A;
  return bytes;
}

std::string endMarks(std::size_t count) {
  return std::string(count, '\x1A');
}

// An end-of-file byte is the end of the text only where nothing but more of
// them follows it: the mark (and padding) at the end of a file a DOS
// program wrote. One with text behind it is part of the text, kept whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendPosition,
    ::testing::Values(
        AppendCase{"NewFileGetsNoEndMarker", std::nullopt, "Hi", lineOf("Hi")},
        AppendCase{"EmptyFileFromItsStart", "", "Hi", lineOf("Hi")},
        AppendCase{"NoMarkerAtTheEnd", "old\r\n", "Hi", "old\r\n" + lineOf("Hi")},
        AppendCase{"MarkerAtTheEndReplaced", "ABC\x1A", "Hi", "ABC" + lineOf("Hi")},
        AppendCase{"MarksAtTheEndWrittenFromTheFirst", "ABC" + endMarks(3), "Hi",
                   "ABC" + lineOf("Hi")},
        AppendCase{"OnlyMarksWrittenFromTheStart", endMarks(2), "Hi", lineOf("Hi")},
        AppendCase{"MarkerBeforeTheLast128Ignored", withMarkerAt(300, 10), "Hi",
                   withMarkerAt(300, 10) + lineOf("Hi")},
        AppendCase{"MarkerWithTextBehindItKept", withMarkerAt(300, 172), "x",
                   withMarkerAt(300, 172) + lineOf("x")},
        AppendCase{"MarkerJustOutsideTheLast128Ignored", withMarkerAt(300, 171), "x",
                   withMarkerAt(300, 171) + lineOf("x")},
        AppendCase{"MarksFillingTheLast128FromTheFirstOfThem",
                   std::string(172, 'a') + endMarks(128), "x",
                   std::string(172, 'a') + lineOf("x") + endMarks(123)},
        AppendCase{"MarksBeyondTheLast128FromTheFirstOfTheLast128",
                   std::string(100, 'a') + endMarks(200), "x",
                   std::string(100, 'a') + endMarks(72) + lineOf("x") + endMarks(123)},
        AppendCase{"LastMarkOfSeveralWithTextBetween",
                   "AB\x1A"
                   "C\x1A"
                   "D\x1A",
                   "x",
                   "AB\x1A"
                   "C\x1A"
                   "D" +
                       lineOf("x")},
        AppendCase{"TextAfterTheMarkerKept", "ABC\x1AWXYZ", "", "ABC\x1AWXYZ\"\"\r\n"},
        AppendCase{"LineAfterTheMarkerKept", "\"old\"\r\n\x1A\"precious line after ctrl-z\"\r\n",
                   "new", "\"old\"\r\n\x1A\"precious line after ctrl-z\"\r\n" + lineOf("new")},
        AppendCase{"MarksWrittenOverNeverCut", "ABC" + endMarks(8), "",
                   "ABC\"\"\r\n" + endMarks(4)},
        AppendCase{"QuotesAndHighBytesUnchanged", std::nullopt, "say \"hi\" \x81\xFF\x1A",
                   "\"say \"hi\" \x81\xFF\x1A\"\r\n"},
        AppendCase{"TextAppendedAfterTheMarkerMeanwhileKept", "ABC\x1A", "Hi",
                   "ABC\x1A" + std::string(20, 'w') + lineOf("Hi"),
                   "ABC\x1A" + std::string(20, 'w')},
        AppendCase{"MarksAppendedAfterTheMarkerMeanwhileWrittenOver", "ABC\x1A", "Hi",
                   "ABC" + lineOf("Hi"), "ABC" + endMarks(3)},
        AppendCase{"MarkerAddedAtTheEndMeanwhileReplaced", "ABC", "Hi", "ABC" + lineOf("Hi"),
                   "ABC\x1A"},
        AppendCase{"FileWrittenByAnotherProgramMeanwhileAppendedTo", "", "Hi",
                   "X\x1AY" + lineOf("Hi"), "X\x1AY"}));

// ---------------------------------------------------------------------------
// When bytes reach a disk file: all at close, in one write, unless the
// channel comes to hold its limit; then what it holds is written as the next
// byte arrives.

struct BufferCase {
  const char* label;
  int lines;
  std::size_t lineBytes;  // each quoted line in all
  std::size_t beforeClose;
  std::vector<std::string> writes;
};

void PrintTo(const BufferCase& c, std::ostream* os) {
  *os << c.label;
}

class WriteBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(WriteBuffer, ReachesTheFileAtCloseInOneWrite) {
  const BufferCase& c = GetParam();
  ChannelRig rig;
  const std::string text(c.lineBytes - 4, 'x');
  std::string all;
  for (int i = 0; i < c.lines; ++i) all += lineOf(text);
  std::optional<std::string> between;
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("johnny", 2);
    for (int i = 0; i < c.lines; ++i) rig.channels().writeQuotedLine(2, text);
    between = rig.files.bytes("JOHNNY");
    rig.channels().close({2});
  }),
            ErrorNumber::none);
  ASSERT_TRUE(between);
  EXPECT_EQ(*between, all.substr(0, c.beforeClose));
  EXPECT_EQ(rig.files.bytes("JOHNNY"), all);
  EXPECT_EQ(writes(rig.faulty.calls), c.writes);
}

constexpr std::size_t kLimit = FileChannels::kHoldLimit;

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteBuffer,
    ::testing::Values(BufferCase{"ShortLine", 1, 40, 0, {"write 40"}},
                      BufferCase{"PastTheOld512ByteBuffer", 1, 600, 0, {"write 600"}},
                      BufferCase{"LongestLine", 1, 32771, 0, {"write 32771"}},
                      BufferCase{"ExactlyTheLimitWaitsForTheNextByte",
                                 2,
                                 kLimit / 2,
                                 0,
                                 {"write " + std::to_string(kLimit)}},
                      BufferCase{"PastTheLimitWritesWhatItHolds",
                                 3,
                                 30000,
                                 kLimit,
                                 {"write " + std::to_string(kLimit),
                                  "write " + std::to_string(90000 - kLimit)}}));

TEST(WriteBuffer, FourteenLinesOfARecordCostOneWrite) {
  ChannelRig rig;
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("johnny", 2);
    for (int i = 0; i < 14; ++i) rig.channels().writeQuotedLine(2, "Label     :value");
    rig.channels().close({2});
  }),
            ErrorNumber::none);
  EXPECT_EQ(writes(rig.faulty.calls), std::vector<std::string>{"write 280"});
}

// The watch (a door's log): each opening with the name as given, before
// anything can fail; each close that wrote, with the bytes it wrote; no
// close told for a channel whose write failed.
TEST(ChannelWatch, ToldOfEachOpeningAndEachCloseThatWrote) {
  struct Told {
    std::vector<std::string> events;
  } told;
  const auto watched = [&](ChannelRig& rig) {
    rig.channels().setWatch({
        .opening =
            [&](int channel, std::string_view name) {
              told.events.push_back("opening " + std::to_string(channel) + " " + std::string(name));
            },
        .closed =
            [&](int channel, const Text& fullName, std::uint64_t bytes) {
              told.events.push_back("closed " + std::to_string(channel) + " " + fullName + " " +
                                    std::to_string(bytes));
            },
    });
  };
  {
    ChannelRig rig;
    watched(rig);
    EXPECT_EQ(rig.run([&] {
      rig.channels().openForAppend("johnny", 2);
      for (int i = 0; i < 14; ++i) rig.channels().writeQuotedLine(2, "Label     :value");
      rig.channels().close({2});
      rig.channels().openForAppend("empty", 3);
      rig.channels().close({3});
    }),
              ErrorNumber::none);
    EXPECT_EQ(told.events, (std::vector<std::string>{"opening 2 johnny", "closed 2 C:\\JOHNNY 280",
                                                     "opening 3 empty", "closed 3 C:\\EMPTY 0"}));
  }
  told.events.clear();
  {
    ChannelRig rig;
    watched(rig);
    rig.faulty.failOn(Op::write, ErrorNumber::diskFull);
    EXPECT_EQ(rig.run([&] { rig.channels().openForAppend("bad:name", 2); }),
              ErrorNumber::badFileName);
    EXPECT_EQ(rig.run([&] {
      rig.channels().openForAppend("johnny", 2);
      rig.channels().writeQuotedLine(2, "x");
      rig.channels().close({2});
    }),
              ErrorNumber::diskFull);
    EXPECT_EQ(told.events, (std::vector<std::string>{"opening 2 bad:name", "opening 2 johnny"}));
  }
}

// ---------------------------------------------------------------------------
// Channel numbers, "already open", closing.

struct ChannelCase {
  const char* label;
  std::function<void(FileChannels&)> body;
  int error;
  std::vector<std::string> files;  // what the directory holds afterwards
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
  *os << c.label;
}

class ChannelChecks : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelChecks, EndWithTheirErrorNumber) {
  const ChannelCase& c = GetParam();
  ChannelRig rig;
  EXPECT_EQ(rig.run([&] { c.body(rig.channels()); }), ErrorNumber{c.error});
  EXPECT_EQ(rig.files.list(), c.files);
  expectEachFileClosedOnce(rig.faulty.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelChecks,
    ::testing::Values(
        ChannelCase{"ChannelZero", [](FileChannels& ch) { ch.openForAppend("johnny", 0); }, 52, {}},
        ChannelCase{
            "Channel256", [](FileChannels& ch) { ch.openForAppend("johnny", 256); }, 52, {}},
        ChannelCase{
            "NegativeChannel", [](FileChannels& ch) { ch.openForAppend("johnny", -1); }, 52, {}},
        ChannelCase{
            "Channel255", [](FileChannels& ch) { ch.openForAppend("johnny", 255); }, 0, {"JOHNNY"}},
        ChannelCase{"EmptyName", [](FileChannels& ch) { ch.openForAppend("", 2); }, 52, {}},
        ChannelCase{"NameErrorBeforeChannelError",
                    [](FileChannels& ch) { ch.openForAppend("who?", 0); },
                    64,
                    {}},
        ChannelCase{"DeviceWordBeforeChannelError",
                    [](FileChannels& ch) { ch.openForAppend("lpt1:", 300); },
                    54,
                    {}},
        ChannelCase{"SameChannelTwice",
                    [](FileChannels& ch) {
                      ch.openForAppend("johnny", 2);
                      ch.openForAppend("other", 2);
                    },
                    55,
                    {"JOHNNY"}},
        ChannelCase{"SameFileOnAnotherChannel",
                    [](FileChannels& ch) {
                      ch.openForAppend("johnny", 2);
                      ch.openForAppend("JOHNNY", 3);
                    },
                    55,
                    {"JOHNNY"}},
        ChannelCase{"SameFileSpelledOtherwise",
                    [](FileChannels& ch) {
                      ch.openForAppend("johnny.", 2);
                      ch.openForAppend("c:\\.\\johnny", 3);
                    },
                    55,
                    {"JOHNNY"}},
        ChannelCase{"ReopenedAfterClose",
                    [](FileChannels& ch) {
                      ch.openForAppend("johnny", 2);
                      ch.close({2});
                      ch.openForAppend("johnny", 2);
                      ch.openForAppend("other", 3);
                    },
                    0,
                    {"JOHNNY", "OTHER"}},
        ChannelCase{
            "WriteToAChannelNotOpen", [](FileChannels& ch) { ch.writeQuotedLine(3, "x"); }, 52, {}},
        ChannelCase{
            "WriteToChannelZero", [](FileChannels& ch) { ch.writeQuotedLine(0, "x"); }, 52, {}},
        ChannelCase{
            "WriteToChannel300", [](FileChannels& ch) { ch.writeQuotedLine(300, "x"); }, 52, {}},
        ChannelCase{"WriteAfterClose",
                    [](FileChannels& ch) {
                      ch.openForAppend("johnny", 2);
                      ch.close({2});
                      ch.writeQuotedLine(2, "x");
                    },
                    52,
                    {"JOHNNY"}},
        ChannelCase{"ClosingWhatIsNotOpenIsSkipped",
                    [](FileChannels& ch) {
                      ch.close({1, 2, 255, 0, -5, 1000});
                      ch.closeAll();
                      ch.openForAppend("johnny", 2);
                      ch.close({2, 2, 7});
                      ch.closeAll();
                    },
                    0,
                    {"JOHNNY"}}));

TEST(ChannelChecks, CreatedButNeverWrittenStaysEmpty) {
  ChannelRig rig;
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("johnny", 2);
    rig.channels().close({2});
  }),
            ErrorNumber::none);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "");
  EXPECT_EQ(writes(rig.faulty.calls), std::vector<std::string>{});
}

// Another run creates the file between this one's open (missing) and its
// create (name taken): the file that is there now is opened and appended to.
TEST(ChannelChecks, FileCreatedMeanwhileByAnotherRunIsAppendedTo) {
  ChannelRig rig;
  rig.files.put("JOHNNY", "theirs\r\n");
  rig.faulty.failOn(Op::openReadWrite, ErrorNumber::fileNotFound);
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("johnny", 2);
    rig.channels().writeQuotedLine(2, "mine");
    rig.channels().close({2});
  }),
            ErrorNumber::none);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "theirs\r\n" + lineOf("mine"));
  EXPECT_EQ(std::vector<std::string>(rig.faulty.calls.begin(), rig.faulty.calls.begin() + 3),
            (std::vector<std::string>{"open JOHNNY -> 53", "create JOHNNY -> 58", "open JOHNNY"}));
}

// The check before the first write finds the file gone while the name
// leads to the same file again (another run, say, put one back in between):
// it is opened by its name again, the first handle let go before the new
// one is locked, and the line written once after what is there.
TEST(ChannelChecks, FileGoneAtTheWriteIsOpenedAgainByItsName) {
  ChannelRig rig;
  rig.files.put("JOHNNY", "theirs\r\n");
  rig.faulty.failOn(Op::stillAt, ErrorNumber::fileNotFound);
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("johnny", 2);
    rig.channels().writeQuotedLine(2, "mine");
    rig.channels().close({2});
  }),
            ErrorNumber::none);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "theirs\r\n" + lineOf("mine"));
  const auto& calls = rig.faulty.calls;
  const auto lock = std::find(calls.begin(), calls.end(), "lock");
  ASSERT_GE(std::distance(lock, calls.end()), 6);
  EXPECT_EQ(std::vector<std::string>(lock, lock + 6),
            (std::vector<std::string>{"lock", "still JOHNNY -> 53", "open JOHNNY", "close", "lock",
                                      "still JOHNNY"}));
  expectEachFileClosedOnce(calls);
}

// A file that is gone again each time it is opened is still missing after
// it was created: error 53, after a few tries, and nothing written.
TEST(ChannelChecks, FileGoneEachTimeItIsOpenedEndsWith53) {
  ChannelRig rig;
  rig.files.put("JOHNNY", "theirs\r\n");
  rig.faulty.stillAtAlways = ErrorNumber::fileNotFound;
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("johnny", 2);
    rig.channels().writeQuotedLine(2, "mine");
    rig.channels().close({2});
  }),
            ErrorNumber::fileNotFound);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "theirs\r\n");
  EXPECT_EQ(countOf(rig.faulty.calls, "still JOHNNY -> 53"), 4);
  EXPECT_EQ(countOf(rig.faulty.calls, "write"), 0);
  expectEachFileClosedOnce(rig.faulty.calls);
}

// Every way out of the program closes the channels still open, so their
// buffered bytes reach the files.
TEST(ChannelChecks, ProgramEndClosesWhatIsStillOpen) {
  const std::vector<std::pair<const char*, std::function<void(ChannelRig&)>>> ends = {
      {"normal end", [](ChannelRig&) { endProgram(); }},
      {"fatal error", [](ChannelRig&) { fatalError(ErrorNumber::illegalFunctionCall); }},
      {"user break", [](ChannelRig&) { userBreak(); }},
  };
  for (const auto& [label, end] : ends) {
    SCOPED_TRACE(label);
    ChannelRig rig;
    rig.run([&] {
      rig.channels().openForAppend("one", 1);
      rig.channels().openForAppend("two", 2);
      rig.channels().writeQuotedLine(1, "first");
      rig.channels().writeQuotedLine(2, "second");
      end(rig);
    });
    EXPECT_EQ(rig.files.bytes("ONE"), lineOf("first"));
    EXPECT_EQ(rig.files.bytes("TWO"), lineOf("second"));
    EXPECT_FALSE(rig.channels().isOpen(1));
    EXPECT_FALSE(rig.channels().isOpen(2));
  }
}

// ---------------------------------------------------------------------------
// Failures the real file system shows. Channel 1 holds a line for another
// file throughout; it must reach that file whatever happens on channel 2.

struct RealFailure {
  const char* label;
  std::function<void(testing::TestHostFiles&)> setUp;
  std::string name;
  int error;
};

void PrintTo(const RealFailure& c, std::ostream* os) {
  *os << c.label;
}

class RealFailures : public ::testing::TestWithParam<RealFailure> {};

void openWriteClose(FileChannels& ch, std::string_view name) {
  ch.openForAppend("keep", 1);
  ch.writeQuotedLine(1, "keep me");
  ch.openForAppend(name, 2);
  ch.writeQuotedLine(2, "x");
  ch.close({2});
  ch.close({1});
}

TEST_P(RealFailures, EndWithTheirNumberAndKeepOtherFiles) {
  const RealFailure& c = GetParam();
  ChannelRig rig;
  c.setUp(rig.files);
  auto before = rig.files.snapshot();
  EXPECT_EQ(rig.run([&] { openWriteClose(rig.channels(), c.name); }), ErrorNumber{c.error});
  EXPECT_EQ(rig.files.bytes("KEEP"), lineOf("keep me"));
  auto after = rig.files.snapshot();
  after.erase("KEEP");
  EXPECT_EQ(after, before);
  expectEachFileClosedOnce(rig.faulty.calls);
  EXPECT_EQ(occurrences(rig.screenText(), std::string(messageText(ErrorNumber{c.error})) +
                                              " in module CRFORM   at address "),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealFailures,
    ::testing::Values(
        RealFailure{"DirectoryOfThatName", [](auto& f) { f.makeDirectory("JOHNNY"); }, "johnny",
                    75},
        RealFailure{"TheRootItself", [](auto&) {}, "\\", 75},
        RealFailure{"ADirectoryByItsPath", [](auto& f) { f.makeDirectory("SUB"); }, "sub\\", 75},
        RealFailure{"MissingDirectory", [](auto&) {}, "nodir\\johnny", 76},
        RealFailure{"MissingDirectoryOfADirectory", [](auto&) {}, "nodir\\", 76},
        RealFailure{"AFileWhereADirectoryShouldBe", [](auto& f) { f.put("FILE", "data"); },
                    "file\\johnny", 76},
        RealFailure{"OtherDriveAbsolute", [](auto&) {}, "d:\\johnny", 68},
        RealFailure{"OtherDriveRelative", [](auto&) {}, "d:johnny", 68},
        RealFailure{"LinkToNowhereStaysMissing", [](auto& f) { f.makeLink("JOHNNY", "NOWHERE"); },
                    "johnny", 53},
        RealFailure{"LinkLoop", [](auto& f) { f.makeLink("JOHNNY", "JOHNNY"); }, "johnny", 75},
        RealFailure{"LinkToADeviceOutside", [](auto& f) { f.makeLink("JOHNNY", "/dev/full"); },
                    "johnny", 75}));

// A device that takes nothing, inside the tree.
TEST(RealFailures, FullDevice) {
  ChannelRig rig;
  if (!rig.files.makeDeviceNode("JOHNNY", "/dev/full")) {
    GTEST_SKIP() << "device nodes cannot be made here";
  }
  EXPECT_EQ(rig.run([&] { openWriteClose(rig.channels(), "johnny"); }), ErrorNumber::diskFull);
  EXPECT_EQ(rig.files.bytes("KEEP"), lineOf("keep me"));
  expectEachFileClosedOnce(rig.faulty.calls);
}

TEST(RealFailures, ReadOnlyFile) {
  ChannelRig rig;
  rig.files.put("JOHNNY", "old\r\n");
  ::chmod(rig.files.at("JOHNNY").c_str(), 0444);
  ::chmod(rig.files.root().c_str(), 0777);  // the ordinary user below may create KEEP
  const int error = testing::inChildProcess(testing::becomeOrdinaryUser, [&] {
    return static_cast<int>(rig.run([&] { openWriteClose(rig.channels(), "johnny"); }));
  });
  EXPECT_EQ(error, 75);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "old\r\n");
  EXPECT_EQ(rig.files.bytes("KEEP"), lineOf("keep me"));
}

// A file size limit makes the disk take only part of a write, as a full disk
// does; the rest of the write then fails.
TEST(RealFailures, ShortWriteToADiskFileIsDiskFull) {
  ChannelRig rig;
  const int error = testing::inChildProcess(
      [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      },
      [&] {
        return static_cast<int>(rig.run([&] {
          rig.channels().openForAppend("keep", 1);
          rig.channels().writeQuotedLine(1, "keep me");
          rig.channels().openForAppend("johnny", 2);
          rig.channels().writeQuotedLine(2, std::string(600, 'x'));
          rig.channels().close({2});
        }));
      });
  EXPECT_EQ(error, 61);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "");  // the 100 bytes that got in are taken back
  EXPECT_EQ(rig.files.bytes("KEEP"), lineOf("keep me"));
}

TEST(RealFailures, FileLockedByAnotherProgram) {
  ChannelRig rig;
  rig.files.put("JOHNNY", "theirs\r\n");
  rig.files.setLockWait(std::chrono::milliseconds(20));
  const int holder = ::open(rig.files.at("JOHNNY").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(rig.run([&] { openWriteClose(rig.channels(), "johnny"); }),
            ErrorNumber::permissionDenied);
  ::close(holder);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "theirs\r\n");
  EXPECT_EQ(rig.files.bytes("KEEP"), lineOf("keep me"));
}

// Sets or clears a file's immutable attribute (chattr +i / -i); false where
// this process or file system cannot.
bool setImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// The record file made immutable while the form waits: its bytes may not be
// changed, which is a refusal ("Permission denied"), not a failing device.
TEST(RealFailures, FileMadeImmutableWhileOpenIsPermissionDenied) {
  ChannelRig rig;
  rig.files.put("JOHNNY", "theirs\r\n");
  bool madeImmutable = false;
  const ErrorNumber error = rig.run([&] {
    rig.channels().openForAppend("johnny", 2);
    madeImmutable = setImmutable(rig.files.at("JOHNNY"), true);
    rig.channels().writeQuotedLine(2, "mine");
    rig.channels().close({2});
  });
  if (!madeImmutable) {
    GTEST_SKIP() << "cannot make a file immutable here (needs root and ext4 or the like)";
  }
  ASSERT_TRUE(setImmutable(rig.files.at("JOHNNY"), false));
  EXPECT_EQ(error, ErrorNumber::permissionDenied);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "theirs\r\n");
}

// A stop request heard during the lock wait frees the channel with nothing
// written and ends the program normally; the end sequence still closes the
// other channels.
TEST(RealFailures, StopDuringTheLockWaitWritesNothing) {
  ChannelRig rig;
  rig.files.put("JOHNNY", "theirs\r\n");
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("keep", 1);
    rig.channels().writeQuotedLine(1, "keep me");
    rig.channels().openForAppend("johnny", 2);
    rig.channels().writeQuotedLine(2, "x");
    rig.faulty.stopAtNextLock = true;
    rig.channels().close({2});
    ADD_FAILURE() << "the program went on after the stop";
  }),
            ErrorNumber::none);
  EXPECT_EQ(rig.console->endPath.endReason(), EndReason{});
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "theirs\r\n");
  EXPECT_EQ(rig.files.bytes("KEEP"), lineOf("keep me"));
  EXPECT_FALSE(rig.channels().isOpen(2));
  EXPECT_EQ(countOf(rig.faulty.calls, "lock -> stop"), 1);
  expectEachFileClosedOnce(rig.faulty.calls);
  EXPECT_EQ(rig.screenText(), std::string(TextScreen::rows, '\n'));
}

// ---------------------------------------------------------------------------
// Failures the file seam reports on demand.

struct SeamFailure {
  const char* label;
  Op op;
  int error;
  int nth;
  std::optional<std::string> existing;  // JOHNNY's bytes before, if any
  std::size_t lineBytes = 20;
  bool device = false;
};

void PrintTo(const SeamFailure& c, std::ostream* os) {
  *os << c.label;
}

class SeamFailures : public ::testing::TestWithParam<SeamFailure> {};

TEST_P(SeamFailures, FreeTheChannelReportAndKeepOtherFiles) {
  const SeamFailure& c = GetParam();
  ChannelRig rig;
  if (c.existing) rig.files.put("JOHNNY", *c.existing);
  const ErrorNumber error = rig.run([&] {
    rig.channels().openForAppend("keep", 1);
    rig.channels().writeQuotedLine(1, "keep me");
    rig.faulty.reportDevices = c.device;
    rig.faulty.failOn(c.op, ErrorNumber{c.error}, c.nth);
    rig.channels().openForAppend("johnny", 2);
    rig.channels().writeQuotedLine(2, std::string(c.lineBytes - 4, 'x'));
    rig.channels().close({2});
  });
  EXPECT_EQ(error, ErrorNumber{c.error});
  EXPECT_EQ(rig.files.bytes("KEEP"), lineOf("keep me"));
  if (c.existing) {
    EXPECT_EQ(rig.files.bytes("JOHNNY"), c.existing);
  }
  expectEachFileClosedOnce(rig.faulty.calls);
  EXPECT_EQ(occurrences(rig.screenText(), std::string(messageText(ErrorNumber{c.error})) + " in "),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeamFailures,
    ::testing::Values(SeamFailure{"WriteProtected", Op::openReadWrite, 70, 1, "old"},
                      SeamFailure{"DirectoryFull", Op::create, 67, 1, std::nullopt},
                      SeamFailure{"DriveNotReady", Op::openReadWrite, 71, 1, std::nullopt},
                      SeamFailure{"SizeUnknown", Op::size, 57, 1, "old"},
                      SeamFailure{"EndSearchSeekFails", Op::seek, 72, 1, "old"},
                      SeamFailure{"EndSearchReadFails", Op::read, 57, 1, "old"},
                      SeamFailure{"LockRefused", Op::lock, 70, 1, "old"},
                      SeamFailure{"SecondSearchFails", Op::read, 57, 2, "old"},
                      SeamFailure{"DiskFullAtClose", Op::write, 61, 1, "old"},
                      SeamFailure{"DiskFullMidLine", Op::write, 61, 1, "old", 600},
                      SeamFailure{"SyncFails", Op::sync, 57, 1, "old"},
                      SeamFailure{"SyncFindsTheDiskFull", Op::sync, 61, 1, std::nullopt},
                      SeamFailure{"NameCannotBeLookedUpAgain", Op::stillAt, 57, 1, "old"},
                      SeamFailure{"CloseFails", Op::close, 57, 1, std::nullopt},
                      SeamFailure{"DeviceNotRaw", Op::rawTransfer, 57, 1, std::nullopt, 20, true},
                      SeamFailure{"DeviceTimeout", Op::write, 24, 3, std::nullopt, 20, true},
                      SeamFailure{"DeviceFault", Op::write, 25, 1, std::nullopt, 20, true},
                      SeamFailure{"OutOfPaper", Op::write, 27, 1, std::nullopt, 20, true}));

// A write that fails, after part of its bytes got in, or a sync that fails
// after the write, leaves the file as it was before this run wrote to it:
// its old length, and the bytes behind the append position that the new
// ones went over.
struct PutBackCase {
  const char* label;
  std::optional<std::string> existing;
  Op op;
  int nth;  // which call of op fails
  std::size_t writtenFirst;
  int lines = 1;  // of 1100 bytes; more than the hold limit: written in pieces
};

void PrintTo(const PutBackCase& c, std::ostream* os) {
  *os << c.label;
}

class FailedWrite : public ::testing::TestWithParam<PutBackCase> {};

std::string paddedRecord() {
  return lineOf("Alias     :Johnny") + std::string(100, '\x1A');
}

TEST_P(FailedWrite, PutsTheFileBackAsItWas) {
  const PutBackCase& c = GetParam();
  ChannelRig rig;
  if (c.existing) rig.files.put("JOHNNY", *c.existing);
  const ErrorNumber error = rig.run([&] {
    rig.faulty.failOn(c.op, ErrorNumber::diskFull, c.nth, c.writtenFirst);
    rig.channels().openForAppend("johnny", 2);
    for (int i = 0; i < c.lines; ++i) rig.channels().writeQuotedLine(2, std::string(1100, 'x'));
    rig.channels().close({2});
  });
  EXPECT_EQ(error, ErrorNumber::diskFull);
  EXPECT_EQ(rig.files.bytes("JOHNNY"), c.existing.value_or(""));
  const std::string oldSize = std::to_string(c.existing.value_or("").size());
  EXPECT_EQ(countOf(rig.faulty.calls, "set size " + oldSize), 1);
  expectEachFileClosedOnce(rig.faulty.calls);
}

// Sixty lines of 1104 bytes: 65536 written as the limit is passed, the rest
// at close.
constexpr int kPastTheLimit = 60;

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    ::testing::Values(
        PutBackCase{"NewFileNothingWritten", std::nullopt, Op::write, 1, 0},
        PutBackCase{"NewFilePartWritten", std::nullopt, Op::write, 1, 300},
        PutBackCase{"NewFileAllButTheLastByte", std::nullopt, Op::write, 1, 1103},
        PutBackCase{"GrownFile", "old\r\n", Op::write, 1, 511},
        PutBackCase{"PaddedFile", paddedRecord(), Op::write, 1, 40},
        PutBackCase{"PaddedFileNothingWritten", paddedRecord(), Op::write, 1, 0},
        PutBackCase{"SyncFailsOnANewFile", std::nullopt, Op::sync, 1, 0},
        PutBackCase{"SyncFailsOnAPaddedFile", paddedRecord(), Op::sync, 1, 0},
        PutBackCase{"PiecePastTheLimitFirst", "old\r\n", Op::write, 1, 1000, kPastTheLimit},
        PutBackCase{"PiecePastTheLimitAtClose", paddedRecord(), Op::write, 2, 7, kPastTheLimit}));

// When the file cannot be put back either, the write's failure is the one
// reported, once.
TEST(FailedWrite, PutBackThatFailsReportsTheWriteFailure) {
  ChannelRig rig;
  const ErrorNumber error = rig.run([&] {
    rig.faulty.failOn(Op::write, ErrorNumber::diskFull, 1, 100);
    rig.faulty.failOn(Op::setSize, ErrorNumber::deviceIoError);
    rig.channels().openForAppend("johnny", 2);
    rig.channels().writeQuotedLine(2, std::string(1100, 'x'));
    rig.channels().close({2});
  });
  EXPECT_EQ(error, ErrorNumber::diskFull);
  expectEachFileClosedOnce(rig.faulty.calls);
  EXPECT_EQ(occurrences(rig.screenText(), "Disk full in "), 1);
}

// The end sequence closes the channels; one whose close fails is reported
// and freed, and the next pass closes the others.
TEST(SeamFailures, FailingClosesAtTheEndEachReportOnceAndTheRestStillClose) {
  ChannelRig rig;
  rig.streams.stdinConsole = true;
  rig.build();
  rig.keys.keepOnDiscard = true;
  rig.keys.type("k");
  const ErrorNumber error = rig.run([&] {
    const char* names[] = {"one", "two", "three"};
    for (int channel = 1; channel <= 3; ++channel) {
      rig.channels().openForAppend(names[channel - 1], channel);
      rig.channels().writeQuotedLine(channel, names[channel - 1]);
    }
    rig.faulty.failOn(Op::write, ErrorNumber::diskFull, 1);  // channel 1's bytes
    rig.faulty.failOn(Op::close, ErrorNumber::deviceIoError,
                      2);  // channel 3's close, after channel 2's
    endProgram();
  });
  EXPECT_EQ(error, ErrorNumber::deviceIoError);
  EXPECT_EQ(rig.files.bytes("ONE"), "");
  EXPECT_EQ(rig.files.bytes("TWO"), lineOf("two"));
  EXPECT_EQ(rig.files.bytes("THREE"), lineOf("three"));
  expectEachFileClosedOnce(rig.faulty.calls);
  const std::string screen = rig.screenText();
  const auto diskFull = screen.find("Disk full in module CRFORM   at address ");
  const auto ioError = screen.find("Device I/O error in module CRFORM   at address ");
  ASSERT_NE(diskFull, std::string::npos);
  ASSERT_NE(ioError, std::string::npos);
  EXPECT_LT(diskFull, ioError);
  EXPECT_EQ(occurrences(screen, "Hit any key to return to system"), 1);
  EXPECT_GT(screen.find("Hit any key"), ioError);
}

// ---------------------------------------------------------------------------
// Character devices: raw, a byte at a time, nothing searched or added.

TEST(DeviceChannel, PassesEachByteAtOnceWithNoSearchAndNothingAdded) {
  ChannelRig rig;
  std::vector<std::string> afterWrite;
  EXPECT_EQ(rig.run([&] {
    rig.faulty.reportDevices = true;
    rig.channels().openForAppend("dev", 2);
    rig.channels().writeQuotedLine(2, "ab");
    afterWrite = rig.faulty.calls;
    rig.channels().close({2});
  }),
            ErrorNumber::none);
  EXPECT_EQ(afterWrite,
            (std::vector<std::string>{"open DEV -> 53", "create DEV", "raw", "write 1", "write 1",
                                      "write 1", "write 1", "write 1", "write 1"}));
  EXPECT_EQ(rig.faulty.calls.back(), "close");
  EXPECT_EQ(rig.files.bytes("DEV"), lineOf("ab"));
}

// The null device, as a node of its own and through a link inside the tree.
TEST(DeviceChannel, NullDeviceInTheTree) {
  for (const char* name : {"NUL", "LINK"}) {
    SCOPED_TRACE(name);
    ChannelRig rig;
    if (!rig.files.makeDeviceNode("NUL", "/dev/null")) {
      GTEST_SKIP() << "device nodes cannot be made here";
    }
    rig.files.makeLink("LINK", "NUL");
    EXPECT_EQ(rig.run([&] {
      rig.channels().openForAppend(name, 2);
      rig.channels().writeQuotedLine(2, std::string(600, 'x'));
      rig.channels().close({2});
    }),
              ErrorNumber::none);
    EXPECT_EQ(countOf(rig.faulty.calls, "size"), 0);
    EXPECT_EQ(countOf(rig.faulty.calls, "write 1"), 604);
    EXPECT_EQ(rig.files.list(), (std::vector<std::string>{"LINK -> NUL", "NUL (special)"}));
  }
}

// A pipe in the tree is a device channel too: its reader gets each line as
// it is written.
TEST(DeviceChannel, PipeInTheTree) {
  ChannelRig rig;
  rig.files.makeFifo("PIPE");
  const int reader = ::open(rig.files.at("PIPE").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("pipe", 2);
    rig.channels().writeQuotedLine(2, "to the pipe");
    char buf[64];
    const ssize_t n = ::read(reader, buf, sizeof buf);
    if (n > 0) got.assign(buf, static_cast<std::size_t>(n));
    rig.channels().close({2});
  }),
            ErrorNumber::none);
  ::close(reader);
  EXPECT_EQ(got, lineOf("to the pipe"));
  EXPECT_EQ(countOf(rig.faulty.calls, "size"), 0);
}

// A terminal in the tree receives each line, untranslated, by the time
// writeQuotedLine returns; its own settings come back at close. A terminal's
// node opens only where the terminal system keeps it, so drive C: is that
// directory here.
TEST(DeviceChannel, TerminalGetsEachLineRawAndAtOnce) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  const std::string slave = ::ptsname(master);
  const std::size_t slash = slave.rfind('/');
  platform::PosixHostFiles terminals(slave.substr(0, slash));
  testing::ConsoleOnHostFiles rig(terminals);
  Console& console = *rig.console;
  auto readAvailable = [&] {
    std::string got;
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, got.empty() ? 5000 : 50) > 0) {
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  };
  std::string first;
  std::string second;
  console.run([&] {
    console.channels.openForAppend(slave.substr(slash + 1), 2);
    console.channels.writeQuotedLine(2, "a\nb");
    first = readAvailable();
    console.channels.writeQuotedLine(2, "c");
    second = readAvailable();
    console.channels.close({2});
  });
  EXPECT_EQ(console.endPath.endReason(), EndReason{});
  EXPECT_EQ(first, "\"a\nb\"\r\n");
  EXPECT_EQ(second, lineOf("c"));
  const int check = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(check, 0);
  termios modes{};
  ASSERT_EQ(::tcgetattr(check, &modes), 0);
  EXPECT_TRUE(modes.c_oflag & OPOST);
  ::close(check);
  ::close(master);
}

// ---------------------------------------------------------------------------
// No name, however formed, creates or changes anything outside the directory
// the channels are rooted at.

TEST(FileNameFuzz, NoNameReachesOutsideTheStartingDirectory) {
  testing::TemporaryDirectory outer;
  outer.put("OUTSIDE", "outside\r\n");
  outer.makeDirectory("SIBLING");
  outer.put("SIBLING/FILE", "sibling\r\n");
  outer.makeDirectory("start/SUB");
  const auto outsideBefore = [&] {
    auto s = outer.snapshot();
    std::erase_if(s, [](const auto& entry) { return entry.first.rfind("start", 0) == 0; });
    return s;
  };
  const auto before = outsideBefore();

  platform::PosixHostFiles files(outer.at("start"));
  testing::ConsoleOnHostFiles rig(files, false);
  Console& console = *rig.console;

  const std::vector<std::string> pieces = {
      "a",     "b",     "Z",     "\\",      "/",         ".",      "..", "..\\", "\\..",
      "c:",    "C:\\",  "d:",    ":",       "*",         "?",      " ",  "\x81", "\xFF",
      "\x7F",  "\t",    "\"",    "|",       "sub",       "SUB\\",  "x.", ".x",   "abcdefghij",
      "lpt1:", "pipe:", "com1:", "outside", "sibling\\", "start\\"};
  std::mt19937 rng(20240601);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::vector<int> allowed = {0, 52, 53, 54, 64, 68, 75, 76};

  for (int round = 0; round < 3000; ++round) {
    std::string name;
    const std::size_t count = 1 + pick(8);
    for (std::size_t i = 0; i < count; ++i) {
      if (pick(6) == 0) {
        name += static_cast<char>(1 + pick(255));
      } else {
        name += pieces[pick(pieces.size())];
      }
    }
    SCOPED_TRACE(::testing::PrintToString(name));
    console.run([&] {
      console.channels.openForAppend(name, 1);
      console.channels.writeQuotedLine(1, name);
      console.channels.close({1});
    });
    const int error = static_cast<int>(console.endPath.endReason().errorNumber);
    ASSERT_NE(std::find(allowed.begin(), allowed.end(), error), allowed.end()) << error;
    if (error == 0) {
      const FormedName formed = formFileName(name, 'C', [](char d) -> std::optional<Text> {
        if (d == 'C') return Text("\\");
        return std::nullopt;
      });
      ASSERT_EQ(formed.error, ErrorNumber::none);
      const auto written = outer.bytes("start/" + formed.host.path);
      ASSERT_TRUE(written);
      ASSERT_NE(written->find(lineOf(name)), std::string::npos);
    }
  }
  EXPECT_EQ(outsideBefore(), before);
}

}  // namespace
}  // namespace crform
