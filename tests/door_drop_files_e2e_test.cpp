// The drop files real BBSes write, end to end: one whole application each
// with a DOOR32.SYS as Synchronet, ENiGMA½ and WWIV write it, on the line
// each of them gives its door. Synchronet's standard I/O door (comm type 0,
// handle -1, LF-only lines, the names upper case) and ENiGMA½'s (comm type
// 2 with handle -1, which still means standard I/O, CRLF, the constant 546
// minutes) run on a pseudo-terminal; WWIV's (comm type 0 with the caller's
// raw telnet socket on line 2, passed again as --socket, 60 x minutes on
// line 9, its "WWIV" BBS id) on that socket with --telnet.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/wait.h>

#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using testing::Caller;
using testing::CallerOptions;
using testing::Door32Sys;
using testing::DoorRun;
using testing::DoorSetup;
using testing::TestApplicant;
using testing::Transport;

struct Writer {
  const char* name;
  Door32Sys file;
  bool onSocket;  // WWIV: the raw telnet socket, as --socket N --telnet

  friend void PrintTo(const Writer& w, std::ostream* out) { *out << w.name; }
};

const Writer kWriters[] = {
    {"Synchronet",
     {.commType = 0,
      .handle = -1,
      .baud = "38400",
      .bbsId = "Synchronet BBS 3.20",
      .realName = "JOHN DOE",
      .alias = "JOHNNY",
      .security = "50",
      .timeLeft = "60",
      .lineEnd = "\n"},
     false},
    {"Enigma",
     {.commType = 2, .handle = -1, .bbsId = "ENiGMA 1/2 v0.0.14", .timeLeft = "546"},
     false},
    {"Wwiv", {.commType = 0, .bbsId = "WWIV 5.9.0", .timeLeft = "3600"}, true},
};

class DropFileOfABbs : public ::testing::TestWithParam<Writer> {};

TEST_P(DropFileOfABbs, AWholeApplicationOnTheLineItGives) {
  SKIP_WITHOUT_THE_DOOR();
  const Writer& writer = GetParam();
  const TestApplicant applicant;
  const auto dropFile = [&](int socket) {
    Door32Sys file = writer.file;
    if (writer.onSocket) file.handle = socket;
    return file.text();
  };
  const auto door =
      writer.onSocket
          ? std::make_unique<DoorRun>(Transport::tcp,
                                      DoorSetup{.program = CRFORM_BINARY,
                                                .dropFile = dropFile,
                                                .socketOption = true,
                                                .options = {"--telnet"}},
                                      CallerOptions{.telnet = true})
          : std::make_unique<DoorRun>(Transport::pseudoTerminal,
                                      DoorSetup{.program = CRFORM_BINARY, .dropFile = dropFile});
  ASSERT_TRUE(door->started());
  Caller& caller = door->caller();

  const auto script = testing::wholeApplication(applicant);
  const std::size_t done = testing::runScript(caller, script);
  ASSERT_EQ(done, script.size()) << "stopped at " << script[done].what << ":\n"
                                 << caller.screenText();
  ASSERT_TRUE(caller.waitFor([](const Caller& c) {
    return c.rowHas(10, "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!");
  })) << caller.screenText();
  ASSERT_TRUE(door->waitEnd());
  EXPECT_TRUE(WIFEXITED(*door->status()) && WEXITSTATUS(*door->status()) == 0);
  EXPECT_EQ(door->file("JOHNNY"), applicant.record());
  if (writer.onSocket) {
    EXPECT_TRUE(caller.waitForEnd()) << "the line is still open";
  }
}

// WWIV's line 9 holds seconds: 120 is two minutes, warned of after one and
// over after two (read as minutes it would be two hours). The door's
// minute is made short for the test (CRFORM_DOOR_TEST_MINUTE_MS).
TEST(DropFileOfWwiv, TheTimeLeftIsReadAsSeconds) {
  SKIP_WITHOUT_THE_DOOR();
  constexpr int kMinuteMs = 300;
  DoorRun door(
      Transport::tcp,
      DoorSetup{.program = CRFORM_BINARY,
                .dropFile =
                    [](int socket) {
                      return Door32Sys{
                          .commType = 0, .handle = socket, .bbsId = "WWIV 5.9.0", .timeLeft = "120"}
                          .text();
                    },
                .socketOption = true,
                .options = {"--telnet", "--idle", "30"},
                .variables = {{"CRFORM_DOOR_TEST_MINUTE_MS", std::to_string(kMinuteMs)}}},
      {.telnet = true});
  Caller* const caller = &door.caller();
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(caller->waitFor([](const Caller& c) { return c.rowHas(23, "Press Any Key"); }));
  EXPECT_TRUE(
      caller->waitFor([](const Caller& c) { return c.shows("time on the board is almost up"); },
                      std::chrono::milliseconds(30 * kMinuteMs)))
      << caller->screenText();
  EXPECT_TRUE(caller->waitFor([](const Caller& c) { return c.shows("time on the board is up"); },
                              std::chrono::milliseconds(30 * kMinuteMs)))
      << caller->screenText();
  EXPECT_TRUE(caller->waitForEnd());
  ASSERT_TRUE(door.waitEnd());
  EXPECT_EQ(door.file("JOHNNY"), "");
}

INSTANTIATE_TEST_SUITE_P(Writers, DropFileOfABbs, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crform
