// The wait for another program's lock on the record file listens for
// signals. The program runs as it is built, in a session of its own (no
// terminal), with a whole application's answers on standard input, while
// this test holds the record file's lock: a stop request (SIGTERM, SIGINT,
// SIGHUP) ends the wait at once and the program ends normally with nothing
// written; a resize does not end the wait.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fake_host_files.hpp"
#include "tests/process_watch.hpp"
#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::ProgramRun;
using testing::Stream;

constexpr const char* kTheirs = "\"Alias     :Theirs\"\r\n";

const testing::TestApplicant kApplicant;

// The last question, once it is answered; the record is written next.
constexpr const char* kLastQuestionAnswered = "How Many Nodes? \r\n";
constexpr const char* kFarewell = "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!";

// The program in dir, with the applicant's keys on standard input and its
// standard output read back through a pipe.
testing::RunSetup runIn(const testing::TemporaryDirectory& dir) {
  return {.command = {CRFORM_BINARY},
          .in = Stream::pipe,
          .out = Stream::pipe,
          .err = Stream::nothing,
          .input = kApplicant.keys(),
          .directory = dir.path()};
}

// Waits at most 10 s for the program to end, reading its output; answers
// its exit status, or -1 when it was killed, by a signal or by this wait.
int waitForEnd(ProgramRun& run) {
  const std::optional<int> status = run.end(std::chrono::seconds(10));
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The record file as another program holds it: with an earlier record and
// under its exclusive lock, until release().
class HeldRecordFile {
 public:
  explicit HeldRecordFile(const testing::TemporaryDirectory& dir) {
    dir.put("JOHNNY", kTheirs);
    fd_ = ::open(dir.at("JOHNNY").c_str(), O_RDWR | O_CLOEXEC);
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  ~HeldRecordFile() { release(); }
  HeldRecordFile(const HeldRecordFile&) = delete;
  HeldRecordFile& operator=(const HeldRecordFile&) = delete;

  bool locked() const { return locked_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// True while the program holds the record file open and waits in a poll:
// from the last answer on it waits for no key, so a poll with the record
// open is the pause between two tries of the lock.
bool inTheLockWait(ProgramRun& run, const testing::TemporaryDirectory& dir) {
  const std::string record = std::filesystem::canonical(dir.at("JOHNNY")).string();
  bool open = false;
  for (const auto& [fd, target] : testing::descriptorsOf(run.pid()))
    open = open || target == record;
  return open && testing::waitsInPoll(run.pid());
}

// Waits until the program is in the lock wait: the last answer is in and
// it is seen pausing between two tries of the lock.
void untilTheLockWait(ProgramRun& run, const testing::TemporaryDirectory& dir) {
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.readUntil([&] {
    return run.output().find(kLastQuestionAnswered) != std::string::npos;
  })) << run.output();
  ASSERT_TRUE(testing::pollUntil([&] { return inTheLockWait(run, dir); }))
      << "the lock wait was never seen";
  ASSERT_TRUE(run.running()) << run.output();
}

class LockWaitSignal : public ::testing::TestWithParam<int> {};

TEST_P(LockWaitSignal, EndsTheWaitAtOnceAndTheProgramNormallyWithNothingWritten) {
  testing::TemporaryDirectory dir;
  HeldRecordFile held(dir);
  ASSERT_TRUE(held.locked());
  ProgramRun run(runIn(dir));
  untilTheLockWait(run, dir);

  const auto sent = Clock::now();
  ASSERT_EQ(::kill(run.pid(), GetParam()), 0);
  const int status = waitForEnd(run);
  const auto took = Clock::now() - sent;

  EXPECT_EQ(status, 0);
  EXPECT_LT(took, milliseconds(1000));
  EXPECT_EQ(dir.bytes("JOHNNY"), kTheirs);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"JOHNNY"});
  // It ended where it waited: no farewell, no error report.
  EXPECT_EQ(run.output().find(kFarewell), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find(" in module "), std::string::npos) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Signals, LockWaitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                           switch (info.param) {
                             case SIGTERM: return std::string("Term");
                             case SIGINT: return std::string("Int");
                             default: return std::string("Hup");
                           }
                         });

// A resize wakes the wait too, but it goes on waiting; when the holder lets
// go, the record is written after theirs and the run ends on the farewell.
TEST(LockWaitSignal, ResizeKeepsWaitingAndTheRecordFollows) {
  testing::TemporaryDirectory dir;
  HeldRecordFile held(dir);
  ASSERT_TRUE(held.locked());
  ProgramRun run(runIn(dir));
  untilTheLockWait(run, dir);

  ASSERT_EQ(::kill(run.pid(), SIGWINCH), 0);
  // The signal taken, then the program seen back in the wait (a poll seen
  // after the signal was taken is a later pause than the one it woke).
  ASSERT_TRUE(testing::pollUntil([&] { return !testing::signalPending(run.pid(), SIGWINCH); }));
  ASSERT_TRUE(testing::pollUntil([&] { return inTheLockWait(run, dir); }))
      << "the wait did not go on after the resize";
  EXPECT_TRUE(run.running());
  held.release();

  EXPECT_EQ(waitForEnd(run), 0);
  EXPECT_EQ(dir.bytes("JOHNNY"), kTheirs + kApplicant.record());
  EXPECT_NE(run.output().find(kFarewell), std::string::npos) << run.output();
}

}  // namespace
}  // namespace crform
