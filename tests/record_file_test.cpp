// The application record file as bytes on disk: fourteen quoted, labelled
// lines per application, appended to the file named after the handle; bad
// handles refused before anything is created; two runs at once under one
// handle, each record whole.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/record_file.hpp"
#include "tests/channel_rig.hpp"
#include "tests/console_fixture.hpp"
#include "tests/error_number_print.hpp"

namespace crform {
namespace {

using testing::ChannelRig;
using testing::TestConsole;

std::string lineOf(std::string_view text) {
  std::string line = "\"";
  line.append(text).append("\"\r\n");
  return line;
}

Application sampleApplication() {
  Application a;
  a.handle = "Johnny";
  a.realName = "John Smith";
  a.voicePhone = "(555)555-0101";
  a.dataPhone = "(555)555-0102";
  a.streetAddress = "1 Main Street";
  a.city = "Springfield";
  a.stateProvince = "IL";
  a.zipCode = "62701";
  a.age = "19";
  a.paysLongDistance = "Y";
  a.yearsCalling = "3";
  a.references = "Ace, Blade";
  a.runsBoard = "Y";
  a.boardName = "The Depot";
  a.boardNumber = "(555)555-0199";
  a.nodeCount = "2";
  return a;
}

const std::string kSampleRecord =
    "\"Alias     :Johnny\"\r\n"
    "\"Real Name :John Smith\"\r\n"
    "\"Voice Ph  :(555)555-0101\"\r\n"
    "\"Data Ph   :(555)555-0102\"\r\n"
    "\"City      :Springfield\"\r\n"
    "\"State     :IL\"\r\n"
    "\"Zip Code  :62701\"\r\n"
    "\"Age       :19\"\r\n"
    "\"Pay 4 LD? :Y\"\r\n"
    "\"Years BBSn:3\"\r\n"
    "\"Reference :Ace, Blade\"\r\n"
    "\"Sysop?    :Y\"\r\n"
    "\"Board Name:The Depot\"\r\n"
    "\"Board #   :(555)555-0199\"\r\n";

// One completed application: the file opened at the review, the record
// written after the courier questions.
// Returns the error number the run ended with, none for none.
ErrorNumber completeRun(TestConsole& t, Application& a) {
  t.run([&] {
    openRecordFile(t.console->channels, a.handle);
    writeApplicationRecord(t.console->channels, a);
  });
  return t.console->endPath.endReason().errorNumber;
}

TEST(RecordFile, FourteenLinesInTheirOrderStreetAndNodesLeftOut) {
  TestConsole t;
  Application a = sampleApplication();
  EXPECT_EQ(completeRun(t, a), ErrorNumber::none);
  EXPECT_EQ(t.files.list(), std::vector<std::string>{"JOHNNY"});
  EXPECT_EQ(t.files.bytes("JOHNNY"), kSampleRecord);
  for (std::size_t i = 0; i < kRecordLabels.size(); ++i) {
    EXPECT_EQ(a.recordLabels[i], kRecordLabels[i]);
    EXPECT_EQ(a.recordLabels[i].size(), 11u);
  }
  EXPECT_FALSE(t.console->channels.isOpen(kRecordChannel));
}

TEST(RecordFile, LaterRunsAppendOldestFirstCaseBlindNames) {
  TestConsole t;
  Application first = sampleApplication();
  Application second = sampleApplication();
  second.handle = "JOHNNY";
  Application third = sampleApplication();
  third.handle = "johnny";
  EXPECT_EQ(completeRun(t, first), ErrorNumber::none);
  EXPECT_EQ(completeRun(t, second), ErrorNumber::none);
  EXPECT_EQ(completeRun(t, third), ErrorNumber::none);
  std::string expected = kSampleRecord;
  expected += "\"Alias     :JOHNNY\"\r\n" + kSampleRecord.substr(kSampleRecord.find("\"Real"));
  expected += "\"Alias     :johnny\"\r\n" + kSampleRecord.substr(kSampleRecord.find("\"Real"));
  EXPECT_EQ(t.files.bytes("JOHNNY"), expected);
}

TEST(RecordFile, EmptyAnswersAndQuotesAreWrittenAsTheyAre) {
  TestConsole t;
  Application a;
  a.handle = "x";
  a.realName = "Say \"Hi\"";
  a.runsBoard = "N";
  EXPECT_EQ(completeRun(t, a), ErrorNumber::none);
  EXPECT_EQ(t.files.bytes("X"),
            "\"Alias     :x\"\r\n"
            "\"Real Name :Say \"Hi\"\"\r\n"
            "\"Voice Ph  :\"\r\n"
            "\"Data Ph   :\"\r\n"
            "\"City      :\"\r\n"
            "\"State     :\"\r\n"
            "\"Zip Code  :\"\r\n"
            "\"Age       :\"\r\n"
            "\"Pay 4 LD? :\"\r\n"
            "\"Years BBSn:\"\r\n"
            "\"Reference :\"\r\n"
            "\"Sysop?    :N\"\r\n"
            "\"Board Name:\"\r\n"
            "\"Board #   :\"\r\n");
}

// The file's name is readable on the host (UTF-8); its contents stay the
// code page 437 bytes as typed.
TEST(RecordFile, AccentedHandleNamesAReadableFileWithCodePageContents) {
  TestConsole t;
  Application a = sampleApplication();
  a.handle = "M\x81ller";  // Müller
  EXPECT_EQ(completeRun(t, a), ErrorNumber::none);
  EXPECT_EQ(t.files.list(), std::vector<std::string>{"M\xC3\xBCLLER"});
  const auto bytes = t.files.bytes("M\xC3\xBCLLER");
  ASSERT_TRUE(bytes);
  const std::string firstLine = "\"Alias     :M\x81ller\"\r\n";
  EXPECT_EQ(bytes->substr(0, firstLine.size()), firstLine);
}

TEST(RecordFile, CorrectedHandleStaysInTheRecordNotTheFileName) {
  TestConsole t;
  Application a = sampleApplication();
  t.run([&] {
    openRecordFile(t.console->channels, a.handle);
    a.handle = "Jane";
    writeApplicationRecord(t.console->channels, a);
  });
  EXPECT_EQ(t.files.list(), std::vector<std::string>{"JOHNNY"});
  const std::string firstLine = "\"Alias     :Jane\"\r\n";
  EXPECT_EQ(t.files.bytes("JOHNNY")->substr(0, firstLine.size()), firstLine);
}

// A run that ends between opening and writing adds no record: a new file
// stays empty, an old one unchanged.
TEST(RecordFile, RunEndingBeforeTheRecordAddsNothing) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    TestConsole t;
    t.streams.stdinConsole = false;
    t.build();
    if (existing) t.files.put("JOHNNY", kSampleRecord);
    Application a = sampleApplication();
    t.run([&] {
      openRecordFile(t.console->channels, a.handle);
      userBreak();
    });
    EXPECT_EQ(t.files.bytes("JOHNNY"), existing ? kSampleRecord : "");
  }
}

struct BadHandle {
  const char* label;
  std::string handle;
  int error;
};

void PrintTo(const BadHandle& c, std::ostream* os) {
  *os << c.label;
}

class BadHandles : public ::testing::TestWithParam<BadHandle> {};

TEST_P(BadHandles, EndTheProgramAndTouchNoFile) {
  const BadHandle& c = GetParam();
  TestConsole t;
  t.streams.stdinConsole = false;
  t.build();
  t.files.makeDirectory("SUB");
  t.files.put("X", "old");
  const auto before = t.files.snapshot();
  Application a = sampleApplication();
  a.handle = c.handle;
  EXPECT_EQ(completeRun(t, a), ErrorNumber{c.error});
  EXPECT_EQ(t.files.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadHandles,
    ::testing::Values(BadHandle{"Backslash", "sub\\x", 64}, BadHandle{"Slash", "sub/x", 64},
                      BadHandle{"LeadingBackslash", "\\x", 64}, BadHandle{"Drive", "c:x", 64},
                      BadHandle{"DeviceWord", "lpt1:", 64}, BadHandle{"Parent", "..", 64},
                      BadHandle{"ParentInside", "a..b", 64}, BadHandle{"Empty", "", 52},
                      BadHandle{"Wildcard", "who?", 64}, BadHandle{"TwoDots", "john.doe.x", 64},
                      BadHandle{"DirectoryOfThatName", "sub", 75}));

// What the user sees when the handle is empty: the question's row, an empty
// row, the report, an empty row, the closing key wait; then the next row.
TEST(RecordFile, EmptyHandleReportOnTheScreen) {
  TestConsole t;
  t.keys.keepOnDiscard = true;
  t.keys.type(" ");
  Application a;
  t.screen().clear();
  t.run([&] {
    t.screen().print("Is This Information Correct? [Y/N] ");
    t.screen().lineEnd();
    openRecordFile(t.console->channels, a.handle);
  });
  EXPECT_EQ(t.console->endPath.endReason().errorNumber, ErrorNumber::badFileNameOrNumber);
  EXPECT_EQ(t.row(1), "Is This Information Correct? [Y/N]");
  EXPECT_EQ(t.row(2), "");
  EXPECT_TRUE(std::regex_match(
      t.row(3),
      std::regex("Bad file name or number in module CRFORM   at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << t.row(3);
  EXPECT_EQ(t.row(4), "");
  EXPECT_EQ(t.row(5), "Hit any key to return to system");
  EXPECT_EQ(t.screen().cursor(), (Position{6, 1}));
  EXPECT_EQ(t.files.list(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Two applicants under one handle at the same time, in two processes, many
// times over. Some records are longer than the channel's buffer, so they
// reach the file in two writes. Every record must come out whole, in each
// process's own order, none written over or interleaved.

Application racer(char who, int run) {
  Application a;
  a.handle = "Racer";
  a.realName = std::string(1, who) + " " + std::to_string(run);
  a.references = std::string(run % 3 == 0 ? 500 : 30, who);
  a.runsBoard = "N";
  return a;
}

std::string recordOf(const Application& a) {
  std::string out;
  const Text* values[] = {
      &a.handle,        &a.realName,  &a.voicePhone, &a.dataPhone,        &a.city,
      &a.stateProvince, &a.zipCode,   &a.age,        &a.paysLongDistance, &a.yearsCalling,
      &a.references,    &a.runsBoard, &a.boardName,  &a.boardNumber};
  for (std::size_t i = 0; i < 14; ++i) out += lineOf(std::string(kRecordLabels[i]) + *values[i]);
  return out;
}

TEST(RecordFileConcurrency, TwoProcessesUnderOneHandleKeepEveryRecordWhole) {
  constexpr int kRuns = 200;
  ChannelRig rig;  // each process works on its own copy, in the same directory
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  auto applicant = [&](char who) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(start[1]);
    char ignored;
    (void)::read(start[0], &ignored, 1);  // returns once both are forked
    for (int run = 0; run < kRuns; ++run) {
      Application a = racer(who, run);
      const int error = static_cast<int>(rig.run([&] {
        openRecordFile(rig.channels(), a.handle);
        // The courier questions are answered here, with the file open.
        std::this_thread::sleep_for(std::chrono::microseconds(run % 4 * 50));
        writeApplicationRecord(rig.channels(), a);
      }));
      if (error != 0) ::_exit(error);
    }
    ::_exit(0);
  };
  const pid_t a = applicant('A');
  const pid_t b = applicant('B');
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  }

  const auto bytes = rig.files.bytes("RACER");
  ASSERT_TRUE(bytes);
  int next[2] = {0, 0};
  std::size_t at = 0;
  int records = 0;
  while (at < bytes->size()) {
    // The second line names the record's writer and run.
    const auto nameAt = bytes->find("\"Real Name :", at);
    ASSERT_NE(nameAt, std::string::npos) << "at byte " << at;
    const char who = (*bytes)[nameAt + 12];
    ASSERT_TRUE(who == 'A' || who == 'B') << "at byte " << at;
    int& expectedRun = next[who - 'A'];
    const std::string expected = recordOf(racer(who, expectedRun));
    ASSERT_EQ(bytes->substr(at, expected.size()), expected) << "record " << records;
    at += expected.size();
    ++expectedRun;
    ++records;
  }
  EXPECT_EQ(next[0], kRuns);
  EXPECT_EQ(next[1], kRuns);
}

}  // namespace
}  // namespace crform
