// The wait for another program's lock on the record file listens for
// signals: a stop request (SIGTERM, SIGINT, SIGHUP) ends it at once and the
// program ends normally with nothing written; a resize does not. Each run is
// a console on the real host files, with the real signal handlers, in a
// child process; this process holds the lock.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "app/record_file.hpp"
#include "console/console.hpp"
#include "platform/signals.hpp"
#include "tests/error_number_print.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/fake_sound.hpp"
#include "tests/fakes.hpp"

namespace crform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTheirs = "\"Alias     :Theirs\"\r\n";

// The host files, telling the test through a pipe when a lock is asked for.
class AnnouncingHostFiles : public testing::FaultyHostFiles {
 public:
  AnnouncingHostFiles(HostFiles& real, int announce) : FaultyHostFiles(real), announce_(announce) {}
  Locked lock(HostFile file) override {
    (void)!::write(announce_, "L", 1);
    return FaultyHostFiles::lock(file);
  }

 private:
  int announce_;
};

// In the child: one complete application for the handle Johnny. Exits with
// 0 for the normal end, 100 + the error number for an error, 99 otherwise.
[[noreturn]] void runApplicant(const std::string& root, int announce) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
  platform::signals::install();
  platform::PosixHostFiles real(root);
  AnnouncingHostFiles files(real, announce);
  testing::RecordingDisplay display;
  testing::ScriptedKeys keys;
  testing::FakeStreams streams;
  streams.stdinConsole = false;
  testing::RecordingTone tone;
  testing::ManualClock clock;
  int code = 99;
  {
    Console console(PlatformSeams{display, keys, streams, files, tone, clock});
    console.endPath.setClosingPause(0);
    Application a;
    a.handle = "Johnny";
    a.realName = "John Smith";
    console.run([&] {
      openRecordFile(console.channels, a.handle);
      writeApplicationRecord(console.channels, a);
    });
    const EndReason reason = console.endPath.endReason();
    if (reason == EndReason{}) {
      code = 0;
    } else if (reason.kind == EndReason::Kind::error) {
      code = 100 + static_cast<int>(reason.errorNumber);
    }
  }
  ::_exit(code);
}

struct Applicant {
  pid_t pid = -1;
  int announced = -1;  // readable once the child asks for the lock
};

// holder is this process's locked descriptor: the child lets go of its copy,
// so that closing it here releases the lock.
Applicant startApplicant(const std::string& root, int holder) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::close(holder);
    runApplicant(root, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

bool lockAskedFor(const Applicant& applicant) {
  pollfd p{applicant.announced, POLLIN, 0};
  char byte = 0;
  return ::poll(&p, 1, 5000) == 1 && ::read(applicant.announced, &byte, 1) == 1;
}

// The child's exit status, or -1 when it did not exit by itself.
int waitFor(const Applicant& applicant) {
  int status = 0;
  while (::waitpid(applicant.pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  ::close(applicant.announced);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LockWaitSignal : public ::testing::TestWithParam<int> {};

TEST_P(LockWaitSignal, EndsTheWaitAtOnceAndTheProgramNormallyWithNothingWritten) {
  const int sig = GetParam();
  testing::TemporaryDirectory dir;
  dir.put("JOHNNY", kTheirs);
  const int holder = ::open(dir.at("JOHNNY").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  const Applicant applicant = startApplicant(dir.path(), holder);
  ASSERT_GT(applicant.pid, 0);
  ASSERT_TRUE(lockAskedFor(applicant));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well into the wait
  const auto sent = Clock::now();
  ASSERT_EQ(::kill(applicant.pid, sig), 0);
  const int status = waitFor(applicant);
  const auto took = Clock::now() - sent;
  ::close(holder);

  EXPECT_EQ(status, 0);  // the normal end
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_EQ(dir.bytes("JOHNNY"), kTheirs);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"JOHNNY"});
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
// go, the record is written after theirs.
TEST(LockWaitSignal, ResizeKeepsWaitingAndTheRecordFollows) {
  testing::TemporaryDirectory dir;
  dir.put("JOHNNY", kTheirs);
  const int holder = ::open(dir.at("JOHNNY").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  const Applicant applicant = startApplicant(dir.path(), holder);
  ASSERT_GT(applicant.pid, 0);
  ASSERT_TRUE(lockAskedFor(applicant));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::kill(applicant.pid, SIGWINCH), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::close(holder);
  EXPECT_EQ(waitFor(applicant), 0);
  const auto after = dir.bytes("JOHNNY");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->rfind(kTheirs, 0), 0u);
  EXPECT_EQ(after->substr(std::string(kTheirs).size(), 20), "\"Alias     :Johnny\"\r");
}

}  // namespace
}  // namespace crform
