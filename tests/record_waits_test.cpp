// The waits of the record's write, and what ends them: a named pipe at the
// record's name whose reader takes nothing (the write waits for room), one
// with no reader at all, and another program's lock on the record file.
// A stop request, the line's hang-up (the stop check) or a limit ends each
// wait; nothing is lost without a word. First on the file channels, then
// on the real program: in the local mode on a pseudo-terminal of the test's
// own, and as a door whose caller hangs up.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/channel_rig.hpp"
#include "tests/door_host.hpp"
#include "tests/process_watch.hpp"
#include "tests/program_run.hpp"
#include "tests/pty_pair.hpp"
#include "tests/test_applicant.hpp"
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::ChannelRig;
using testing::sameSettings;
using testing::settingsOf;

constexpr const char* kFarewell = "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!";

long long msSince(Clock::time_point from) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - from).count();
}

// Asks done() until it holds or the time is up.
bool within(milliseconds timeout, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    ::usleep(1000);
  }
  return true;
}

// A named pipe at path whose reader is this test, which reads nothing: the
// pipe holds one page, filled but for room bytes, so that a writer gets
// that many in and then waits for room.
class StalledPipe {
 public:
  StalledPipe(const std::string& path, std::size_t room) {
    if (::mkfifo(path.c_str(), 0666) != 0) return;
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0 || filler < 0) return;
    const int size = ::fcntl(filler, F_SETPIPE_SZ, 4096);
    if (size > 0) {
      capacity_ = static_cast<std::size_t>(size);
      const std::string fill(capacity_ - room, 'f');
      ready_ = ::write(filler, fill.data(), fill.size()) == static_cast<ssize_t>(fill.size());
    }
    ::close(filler);
  }
  ~StalledPipe() {
    if (reader_ >= 0) ::close(reader_);
  }
  StalledPipe(const StalledPipe&) = delete;
  StalledPipe& operator=(const StalledPipe&) = delete;

  bool ready() const { return ready_; }
  // Every byte of room taken: a writer with more waits now.
  bool full() const { return held() == capacity_; }
  std::size_t held() const {
    int n = 0;
    return ::ioctl(reader_, FIONREAD, &n) == 0 ? static_cast<std::size_t>(n) : 0;
  }
  void stopReading() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
  }

 private:
  int reader_ = -1;
  std::size_t capacity_ = 0;
  bool ready_ = false;
};

// ---------------------------------------------------------------------------
// The file channels.

// A pipe that no one reads: opened for reading and writing it would be its
// own reader, and the line would vanish into it.
TEST(RecordWaits, PipeWithoutAReaderIsDeviceUnavailable) {
  ChannelRig rig;
  rig.files.makeFifo("PIPE");
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("pipe", 2);
    rig.channels().writeQuotedLine(2, "lost");
    rig.channels().close({2});
  }),
            ErrorNumber::deviceUnavailable);
  EXPECT_FALSE(rig.channels().isOpen(2));
  for (const std::string& call : rig.faulty.calls) EXPECT_NE(call.rfind("write", 0), 0u) << call;
  EXPECT_EQ(rig.files.list(), std::vector<std::string>{"PIPE (special)"});
}

// A reader that goes after the open: the write fails as a device's, never
// silently.
TEST(RecordWaits, PipeWhoseReaderWentFailsTheWrite) {
  // As the program has it: a write to a pipe without a reader fails.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  ChannelRig rig;
  StalledPipe pipe(rig.files.at("PIPE"), 4096);
  ASSERT_TRUE(pipe.ready());
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("pipe", 2);
    pipe.stopReading();
    rig.channels().writeQuotedLine(2, "lost");
    rig.channels().close({2});
  }),
            ErrorNumber::deviceIoError);
  ::sigaction(SIGPIPE, &before, nullptr);
  EXPECT_FALSE(rig.channels().isOpen(2));
}

// A reader that takes nothing: the write waits for room up to the stall
// limit, then fails with "Device timeout"; the bytes that had room are in.
TEST(RecordWaits, PipeThatTakesNothingTimesOut) {
  ChannelRig rig;
  StalledPipe pipe(rig.files.at("PIPE"), 3);
  ASSERT_TRUE(pipe.ready());
  rig.files.setDeviceStall(milliseconds(200));
  const auto start = Clock::now();
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("pipe", 2);
    rig.channels().writeQuotedLine(2, "stuck");
    rig.channels().close({2});
  }),
            ErrorNumber::deviceTimeout);
  EXPECT_GE(msSince(start), 200);
  EXPECT_TRUE(pipe.full());
  EXPECT_FALSE(rig.channels().isOpen(2));
}

// The stop check, asked while the write waits for room (it answers true
// only once the pipe is full, so only a check made during the wait stops
// it): the channel is freed and the program ends normally, with no report.
TEST(RecordWaits, StopCheckEndsTheWaitForRoom) {
  ChannelRig rig;
  StalledPipe pipe(rig.files.at("PIPE"), 3);
  ASSERT_TRUE(pipe.ready());
  rig.channels().setStopCheck([&] { return pipe.full(); });
  const auto start = Clock::now();
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("pipe", 2);
    rig.channels().writeQuotedLine(2, "stuck");
    ADD_FAILURE() << "the program went on after the stop";
  }),
            ErrorNumber::none);
  EXPECT_LT(msSince(start), 1000);
  EXPECT_EQ(rig.console->endPath.endReason(), EndReason{});
  EXPECT_FALSE(rig.channels().isOpen(2));
  EXPECT_EQ(rig.faulty.calls.back(), "close");
  EXPECT_NE(std::find(rig.faulty.calls.begin(), rig.faulty.calls.end(), "write 1 -> stop"),
            rig.faulty.calls.end());
}

// The stop check ends the wait for another program's lock well before the
// lock wait's own 5 s; nothing is written.
TEST(RecordWaits, StopCheckEndsTheLockWait) {
  ChannelRig rig;
  rig.files.put("JOHNNY", "theirs\r\n");
  const int holder = ::open(rig.files.at("JOHNNY").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  int asked = 0;
  // True from the third question on: the wait asks it again and again.
  rig.channels().setStopCheck([&] { return ++asked >= 3; });
  const auto start = Clock::now();
  EXPECT_EQ(rig.run([&] {
    rig.channels().openForAppend("johnny", 2);
    rig.channels().writeQuotedLine(2, "mine");
    rig.channels().close({2});
    ADD_FAILURE() << "the program went on after the stop";
  }),
            ErrorNumber::none);
  EXPECT_LT(msSince(start), 1000);
  ::close(holder);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(rig.console->endPath.endReason(), EndReason{});
  EXPECT_EQ(rig.files.bytes("JOHNNY"), "theirs\r\n");
}

// ---------------------------------------------------------------------------
// The real program in the local mode, on a pseudo-terminal of the test's
// own, with a named pipe at the record's name in its start directory.

class LocalRun {
 public:
  explicit LocalRun(const testing::TemporaryDirectory& dir)
      : original_(settingsOf(pty_.slave)),
        run_({.command = {CRFORM_BINARY},
              .variables = {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}},
              .in = testing::Stream::terminal,
              .out = testing::Stream::terminal,
              .err = testing::Stream::nothing,
              .terminal = &pty_,
              .directory = dir.path()}) {
    const winsize size{25, 80, 0, 0};
    ::ioctl(pty_.master, TIOCSWINSZ, &size);
    run_.onOutput = [this](std::string_view piece) { screen_.feed(piece); };
  }

  testing::ProgramRun& run() { return run_; }
  bool shows(std::string_view text) const {
    for (int r = 1; r <= 25; ++r) {
      if (screen_.rowText(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool settingsGivenBack() const { return sameSettings(settingsOf(pty_.slave), original_); }

  // The start query answered as xterm answers it, the title and a key, the
  // menu's prompt waiting for one (its cursor shown), then every other key
  // of the application.
  void fillIn(const testing::TestApplicant& applicant) {
    ASSERT_TRUE(run_.started());
    ASSERT_TRUE(run_.readUntil([&] { return run_.output().find("\x1b[c") != std::string::npos; }))
        << "no start query";
    run_.type("\x1bP>|XTerm(379)\x1b\\\x1bP1$r2 q\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
    ASSERT_TRUE(run_.readUntil([&] { return shows("Press Any Key"); })) << run_.output();
    const std::string keys = applicant.keys();
    run_.type(keys.substr(0, 1));
    ASSERT_TRUE(run_.readUntil([&] { return shows("Where To:") && screen_.cursorVisible(); }))
        << run_.output();
    run_.type(keys.substr(1));
  }

 private:
  testing::PtyPair pty_;
  termios original_;
  testing::VirtualTerminal screen_;
  testing::ProgramRun run_;
};

class StalledPipeAtTheRecord : public ::testing::TestWithParam<int> {};

// The record goes into a pipe whose reader has stopped: a stop request ends
// the wait for room at once, the program ends normally, the terminal's
// settings are given back and the cursor shown again.
TEST_P(StalledPipeAtTheRecord, AStopRequestEndsTheWriteAtOnceWithTheTerminalBack) {
  testing::TemporaryDirectory dir;
  StalledPipe pipe(dir.at("JOHNNY"), 10);
  ASSERT_TRUE(pipe.ready());
  LocalRun local(dir);
  ASSERT_NO_FATAL_FAILURE(local.fillIn(testing::TestApplicant{}));
  ASSERT_TRUE(local.run().readUntil([&] { return pipe.full(); }))
      << "the record never reached the pipe";
  ASSERT_TRUE(local.run().running());
  const std::size_t before = local.run().output().size();

  const auto sent = Clock::now();
  ASSERT_TRUE(local.run().signal(GetParam()));
  ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return !local.run().running(); }))
      << "still waiting 5 s after the signal";
  EXPECT_LT(msSince(sent), 1000);
  const int status = local.run().status().value_or(-1);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(local.settingsGivenBack());
  EXPECT_TRUE(local.run().readUntil(
      [&] { return local.run().output().find("\x1b[?25h", before) != std::string::npos; },
      std::chrono::seconds(2)))
      << "the cursor is not shown again";
  EXPECT_FALSE(local.shows(kFarewell));
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledPipeAtTheRecord,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
                           switch (info.param) {
                             case SIGTERM: return std::string("Term");
                             case SIGINT: return std::string("Int");
                             default: return std::string("Hup");
                           }
                         });

// A pipe at the record's name that no one reads: the review's answer ends
// the run with "Device unavailable", no farewell as if the record were
// saved.
TEST(PipeAtTheRecord, WithoutAReaderEndsWithDeviceUnavailable) {
  testing::TemporaryDirectory dir;
  dir.makeFifo("JOHNNY");
  LocalRun local(dir);
  ASSERT_NO_FATAL_FAILURE(local.fillIn(testing::TestApplicant{}));
  ASSERT_TRUE(local.run().readUntil([&] { return local.shows("Hit any key"); }))
      << local.run().output();
  EXPECT_TRUE(local.shows("Device unavailable in module CRFORM"));
  EXPECT_FALSE(local.shows(kFarewell));
  // The report drops what was typed before it showed: a key until it ends.
  std::optional<int> status;
  for (int i = 0; i < 50 && !status; ++i) {
    local.run().type("x");
    status = local.run().end(milliseconds(200));
  }
  ASSERT_TRUE(status.has_value()) << "the report's key wait did not end";
  EXPECT_TRUE(local.settingsGivenBack());
  EXPECT_EQ(dir.list(), std::vector<std::string>{"JOHNNY (special)"});
}

// ---------------------------------------------------------------------------
// The door: the caller hangs up while another program holds the record's
// lock.

// True while the program sits in one of the lock wait's short pauses: a
// poll of at most 10 ms (the key waits poll without a limit or for far
// longer, the stop check for 0 ms).
bool inTheLockWait(pid_t pid) {
  const std::optional<std::int64_t> ms = testing::pollTimeoutOf(pid);
  return ms && *ms >= 1 && *ms <= 10;
}

// The door for a caller of the test's, in dir, taken through the whole
// application.
struct DoorInDirectory {
  testing::DoorListener listener;
  std::unique_ptr<testing::Caller> caller = testing::Caller::connectTo(listener.port());
  testing::DoorRun door;

  explicit DoorInDirectory(const testing::TemporaryDirectory& dir)
      : door(listener.accept(), testing::DoorSetup{.program = CRFORM_BINARY,
                                                   .options = {"--music", "off"},
                                                   .directory = dir.path()}) {}

  void fillIn() {
    ASSERT_TRUE(door.started());
    // Up to the last answer: the record's write then waits, and the last
    // screen never comes.
    auto script = testing::wholeApplication(testing::TestApplicant{});
    script.pop_back();
    ASSERT_EQ(testing::runScript(*caller, script), script.size()) << caller->screenText();
  }

  // The caller hangs up: the door ends by itself within a second, exit 0.
  void hangUpAndExpectTheEndWithinASecond() {
    caller->hangUp();
    const auto took = door.waitEnd(std::chrono::seconds(10));
    ASSERT_TRUE(took) << "the door is still running 10 s after the hang-up";
    EXPECT_LT(*took, std::chrono::seconds(1));
    const int status = door.status().value_or(-1);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
};

// The record goes into a pipe whose reader has stopped, and the caller
// hangs up: no signal comes, the line's end alone ends the wait for room.
TEST(DoorRecordWaits, HangUpWhileThePipeTakesNothingEndsTheDoorWithinASecond) {
  testing::TemporaryDirectory dir;
  StalledPipe pipe(dir.at("JOHNNY"), 10);
  ASSERT_TRUE(pipe.ready());
  DoorInDirectory run(dir);
  ASSERT_NO_FATAL_FAILURE(run.fillIn());
  ASSERT_TRUE(run.caller->waitFor([&](const testing::Caller&) { return pipe.full(); }))
      << "the record never reached the pipe";
  ASSERT_NO_FATAL_FAILURE(run.hangUpAndExpectTheEndWithinASecond());
}

TEST(DoorRecordWaits, HangUpDuringTheLockWaitEndsTheDoorWithinASecond) {
#ifndef SYS_poll
  GTEST_SKIP() << "the lock wait's poll cannot be told apart on this architecture";
#endif
  testing::TemporaryDirectory dir;
  dir.put("JOHNNY", "theirs\r\n");
  const int holder = ::open(dir.at("JOHNNY").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  DoorInDirectory run(dir);
  ASSERT_NO_FATAL_FAILURE(run.fillIn());
  ASSERT_TRUE(run.caller->waitFor([&](const testing::Caller&) {
    return inTheLockWait(run.door.pid());
  })) << "the lock wait was never seen";
  run.hangUpAndExpectTheEndWithinASecond();
  ::close(holder);
  EXPECT_EQ(dir.bytes("JOHNNY"), "theirs\r\n");
}

}  // namespace
}  // namespace crform
