// The error report, the break report, the closing key wait and the end
// sequence, as the user sees them on the screen or in standard output.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/console_fixture.hpp"
#include "tests/error_number_print.hpp"

namespace crform {
namespace {

using testing::TestConsole;

// Group 1 captures the message text. The pattern is applied with regex_match, so it must cover the
// whole line: the line breaks around a report have to be cut off first, and the three blanks
// before "at" and the upper-case hex digits count.
const std::regex kReportLine(
    R"(([A-Za-z/ -]+) in module CRFORM   at address [0-9A-F]{4}:[0-9A-F]{4})");

TEST(ErrorReport, MessageTextsAndUnprintableNumbers) {
  EXPECT_EQ(messageText(ErrorNumber::illegalFunctionCall), "Illegal function call");
  EXPECT_EQ(messageText(ErrorNumber::badFileNameOrNumber), "Bad file name or number");
  EXPECT_EQ(messageText(ErrorNumber::pathFileAccessError), "Path/File access error");
  for (int n : {1, 8, 100, 254, 0, 256}) {
    EXPECT_EQ(messageText(ErrorNumber{n}), "Unprintable error") << n;
  }
}

TEST(ErrorReport, OnTheScreenWithTheClosingWait) {
  TestConsole t;
  // The body ends inside fatalError, yet the run still gives exit code 0: the error shows in the
  // report, not in the code.
  const int code = t.run([&] {
    t.screen().clear();
    t.screen().moveCursor(14, 1);
    t.screen().printLine("Is the above all Correct [Y/n] : ");
    // The wait discards what was typed ahead, then reads one key: keep the
    // script's key through the discard so the wait has something to read.
    t.keys.keepOnDiscard = true;
    t.keys.type("k");
    fatalError(ErrorNumber::badFileNameOrNumber);
  });
  EXPECT_EQ(code, 0);
  // row() gives the text without its trailing blanks; the printed line ended in one.
  EXPECT_EQ(t.row(14), "Is the above all Correct [Y/n] :");
  // printLine left the cursor at the start of row 15. The report opens with a line break of its
  // own, so row 15 stays empty and the text lands on row 16.
  EXPECT_EQ(t.row(15), "");
  std::smatch m;
  const std::string report = t.row(16);
  ASSERT_TRUE(std::regex_match(report, m, kReportLine)) << report;
  EXPECT_EQ(m[1], "Bad file name or number");
  EXPECT_EQ(t.row(17), "");
  EXPECT_EQ(t.row(18), "Hit any key to return to system");
  EXPECT_EQ(t.screen().cursor(), (Position{19, 1}));
  EXPECT_EQ(t.screen().cursorShape(), CursorShape::normal);
  EXPECT_EQ(t.keys.keys.size(), 0u);  // the wait took the key
  EXPECT_GE(t.keys.discards, 1);
}

// Both calls pass the same error number, so only the address can make the reports differ. The
// second check runs one call site twice, to show that the address belongs to the site and does not
// change from run to run.
TEST(ErrorReport, CallSitesHaveTheirOwnPositions) {
  auto reportOf = [](int which) {
    TestConsole t;
    t.streams.stdoutConsole = false;
    t.build();
    t.run([&] {
      // fatalError does not come back, so 0 reports from this call and any other value from the
      // next one.
      if (which == 0) fatalError(ErrorNumber::illegalFunctionCall);
      fatalError(ErrorNumber::illegalFunctionCall);
    });
    return t.streams.out;
  };
  EXPECT_NE(reportOf(0), reportOf(1));
  EXPECT_EQ(reportOf(1), reportOf(1));
}

TEST(ErrorReport, RedirectedOutputGetsTheReportAndNoWait) {
  TestConsole t;
  t.streams.stdoutConsole = false;
  t.build();
  t.keys.type("never read");
  t.run([&] { fatalError(ErrorNumber{100}); });
  std::smatch m;
  // The report is framed by a CR LF at each end, two bytes each. The line between them therefore
  // starts at 2 and is 4 bytes shorter than the output.
  ASSERT_EQ(t.streams.out.substr(0, 2), "\r\n");
  ASSERT_EQ(t.streams.out.substr(t.streams.out.size() - 2), "\r\n");
  const std::string line = t.streams.out.substr(2, t.streams.out.size() - 4);
  ASSERT_TRUE(std::regex_match(line, m, kReportLine)) << line;
  EXPECT_EQ(m[1], "Unprintable error");
  EXPECT_EQ(t.keys.keys.size(), 10u);  // no key wait
}

TEST(ErrorReport, RedirectedInputEndsWithoutWaiting) {
  TestConsole t;
  t.streams.stdinConsole = false;
  t.build();
  t.run([&] { fatalError(ErrorNumber::diskFull); });
  // The opening line break moves the report from row 1 to row 2. With a wait, its prompt would
  // stand two rows below the report, on row 4.
  EXPECT_NE(t.row(2).find("Disk full in module CRFORM   at address "), std::string::npos);
  EXPECT_EQ(t.row(3), "");
  EXPECT_EQ(t.row(4), "");
}

TEST(UserBreak, BreakBehindTheTextThenTheWaitOnTheNextRow) {
  TestConsole t;
  t.run([&] {
    t.screen().clear();
    // Column 34 leaves 33 blanks in front of the text, as the expected row below has them.
    t.screen().moveCursor(16, 34);
    t.screen().print("Where To: Joh");
    t.keys.type("typed ahead");
    // Here the discard really drops the keys, so what was typed ahead cannot answer the wait.
    t.keys.keepOnDiscard = false;
    userBreak();
  });
  EXPECT_EQ(t.row(16), "                                 Where To: Joh*Break*");
  EXPECT_EQ(t.row(17), "Hit any key to return to system");
  EXPECT_EQ(t.row(18), "");
  EXPECT_EQ(t.console->endPath.endReason().kind, EndReason::Kind::userBreak);
}

// The step that fails is run again after its report. The channels step logs "close" and fails
// while failures is 1, logs "close" a second time with failures at 0 and succeeds, and then the
// devices step logs "silence".
TEST(EndSequence, GroupsRunInOrderAndAFailingStepIsReportedThenTheRestRun) {
  TestConsole t;
  // Without a console to read from, the report raised inside the end sequence does not wait for a
  // key.
  t.streams.stdinConsole = false;
  t.build();
  std::vector<std::string> log;
  int failures = 1;
  EndPath& endPath = t.console->endPath;
  // Added before the channels step but expected after it: the group decides the order, not the
  // time of adding.
  endPath.addEndStep(EndGroup::devices, [&] { log.push_back("silence"); });
  endPath.addEndStep(EndGroup::channels, [&] {
    log.push_back("close");
    if (failures-- > 0) fatalError(ErrorNumber::diskFull);
  });
  t.run([&] { endProgram(); });
  // The channels and the tune player add their own steps too; the log holds ours.
  std::vector<std::string> expected = {"close", "close", "silence"};
  EXPECT_EQ(log, expected);
  // The program began to end normally; the error raised on the way is the one that the end reason
  // keeps.
  EXPECT_EQ(endPath.endReason().errorNumber, ErrorNumber::diskFull);
  EXPECT_NE(t.row(2).find("Disk full"), std::string::npos);
}

TEST(EndSequence, NormalEndHasNoWaitAndHidesTheKeyLabels) {
  TestConsole t;
  // This key must still be there at the end, which shows that no wait took it.
  t.keys.type("q");
  t.run([&] {
    t.screen().clear();
    t.screen().setKeyLabels(true);
    t.screen().printLine("bye");
    endProgram();
  });
  EXPECT_EQ(t.row(1), "bye");
  EXPECT_EQ(t.row(25), "");
  EXPECT_FALSE(t.screen().keyLabelsShown());
  EXPECT_EQ(t.keys.keys.size(), 1u);
  EXPECT_GT(t.display.shows, 0);
}

// Whatever escapes the run, of whatever type, ends it the program's way:
// one report line and every end step, exit code 0.
TEST(EndSequence, AnythingThrownOutOfTheRunIsReportedAndTheEndStepsRun) {
  // Shares no base with the standard exceptions, so a handler for std::exception alone would miss
  // it.
  struct NotAStdException {};
  struct Case {
    const char* what;
    std::function<void()> body;
    const char* text;
  };
  const Case cases[] = {
      {"std::runtime_error", [] { throw std::runtime_error("boom"); }, "Internal error"},
      {"int", [] { throw 42; }, "Internal error"},
      {"a plain struct", [] { throw NotAStdException{}; }, "Internal error"},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestConsole t;
    t.streams.stdoutConsole = false;
    t.build();
    std::vector<std::string> log;
    t.console->endPath.addEndStep(EndGroup::channels, [&] { log.push_back("close"); });
    t.console->endPath.addEndStep(EndGroup::devices, [&] { log.push_back("silence"); });
    EXPECT_EQ(t.run(c.body), 0);
    const std::string& out = t.streams.out;
    // Checked first because the subtractions below are unsigned: with fewer than 4 bytes, size() -
    // 4 would wrap round to a huge length.
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(0, 2), "\r\n");
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    const std::string line = out.substr(2, out.size() - 4);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kReportLine)) << line;
    EXPECT_EQ(m[1], c.text);
    // No step fails here, so each runs just once, channels before devices.
    EXPECT_EQ(log, (std::vector<std::string>{"close", "silence"}));
    EXPECT_EQ(t.console->endPath.endReason().kind, EndReason::Kind::error);
  }
}

}  // namespace
}  // namespace crform
