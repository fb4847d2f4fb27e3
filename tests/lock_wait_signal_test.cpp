// The wait for another program's lock on the record file listens for
// signals. The program runs as it is built, in a session of its own (no
// terminal), with a whole application's answers on standard input, while
// this test holds the record file's lock: a stop request (SIGTERM, SIGINT,
// SIGHUP) ends the wait at once and the program ends normally with nothing
// written; a resize does not end the wait.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fake_host_files.hpp"

namespace crform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kTheirs = "\"Alias     :Theirs\"\r\n";

// Carriage returns end the answers, as the Enter key does.
constexpr const char* kAnswers =
    "x1\rJohnny\rJohn Doe\r555\r5559876543\r1 Main St\rSpringfield\rIL\r62701\r33\rY\r"
    "y\r5 years\rBob Carl Dave\ry\rThe Pit\r5551212\r2\r";

// The last question, once it is answered; the record is written next.
constexpr const char* kLastQuestionAnswered = "How Many Nodes? \r\n";
constexpr const char* kFarewell = "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!";

std::string recordLine(const std::string& label, const std::string& value) {
  return "\"" + label + value + "\"\r\n";
}

const std::string kRecord =
    recordLine("Alias     :", "Johnny") + recordLine("Real Name :", "John Doe") +
    recordLine("Voice Ph  :", "555") + recordLine("Data Ph   :", "5559876543") +
    recordLine("City      :", "Springfield") + recordLine("State     :", "IL") +
    recordLine("Zip Code  :", "62701") + recordLine("Age       :", "33") +
    recordLine("Pay 4 LD? :", "Y") + recordLine("Years BBSn:", "5 years") +
    recordLine("Reference :", "Bob Carl Dave") + recordLine("Sysop?    :", "Y") +
    recordLine("Board Name:", "The Pit") + recordLine("Board #   :", "5551212");

// The program in dir, its standard output read back through a pipe.
class ProgramRun {
 public:
  explicit ProgramRun(const std::string& dir) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      // The test runner may have been started with these ignored; the
      // program keeps an ignored stop signal ignored.
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(devNull, STDERR_FILENO);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execl(CRFORM_BINARY, CRFORM_BINARY, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    out_ = out[0];
    const std::string answers = kAnswers;
    fed_ = ::write(in[1], answers.data(), answers.size()) == static_cast<ssize_t>(answers.size());
    ::close(in[1]);
  }
  ~ProgramRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool started() const { return pid_ > 0 && fed_; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads the output until it holds text; false when it does not within 10 s.
  bool waitForOutput(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() >= deadline || readOutput(100) < 0) return false;
    }
    return true;
  }

  bool running() {
    if (ended_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) ended(status);
    return !ended_;
  }

  // Waits at most 10 s for the program to end, reading its output; answers
  // its exit status, or -1 when it was killed, by a signal or by this wait.
  int waitForEnd() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (running() && Clock::now() < deadline) (void)readOutput(1);
    if (running()) return -1;
    while (readOutput(100) > 0) {
    }
    return status_;
  }

 private:
  void ended(int status) {
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Takes the output that comes within timeoutMs: answers how many bytes
  // came, or -1 once the output has ended.
  int readOutput(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return 0;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return -1;
    output_.append(buf, static_cast<std::size_t>(n));
    return static_cast<int>(n);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool fed_ = false;  // every answer is in its standard input
  bool ended_ = false;
  int status_ = -1;
  std::string output_;
};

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

// Waits until the program is well into the lock wait: the last answer is in
// (from there to the lock it waits for no key, so the wait is the first
// place that hears a signal) and a tenth of a second has passed.
void untilTheLockWait(ProgramRun& run) {
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForOutput(kLastQuestionAnswered)) << run.output();
  std::this_thread::sleep_for(milliseconds(100));
  ASSERT_TRUE(run.running()) << run.output();
}

class LockWaitSignal : public ::testing::TestWithParam<int> {};

TEST_P(LockWaitSignal, EndsTheWaitAtOnceAndTheProgramNormallyWithNothingWritten) {
  testing::TemporaryDirectory dir;
  HeldRecordFile held(dir);
  ASSERT_TRUE(held.locked());
  ProgramRun run(dir.path());
  untilTheLockWait(run);

  const auto sent = Clock::now();
  ASSERT_EQ(::kill(run.pid(), GetParam()), 0);
  const int status = run.waitForEnd();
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
  ProgramRun run(dir.path());
  untilTheLockWait(run);

  ASSERT_EQ(::kill(run.pid(), SIGWINCH), 0);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(run.running());
  held.release();

  EXPECT_EQ(run.waitForEnd(), 0);
  EXPECT_EQ(dir.bytes("JOHNNY"), kTheirs + kRecord);
  EXPECT_NE(run.output().find(kFarewell), std::string::npos) << run.output();
}

}  // namespace
}  // namespace crform
