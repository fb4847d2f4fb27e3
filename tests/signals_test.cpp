// Signals from outside, writing every byte, and waiting for input or a
// signal, over real pipes. Whatever installs a handler runs in a child
// process, so the test runner keeps its own.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"
#include "tests/child_process.hpp"
#include "tests/pipe.hpp"
#include "tests/process_watch.hpp"

namespace crform {
namespace {

using platform::Readiness;
using platform::Watch;
using platform::writeAll;
using platform::WriteResult;
using testing::inChild;
namespace signals = platform::signals;
using testing::Pipe;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// Bytes that show any slip: each position has its own value.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// ---------------------------------------------------------------------------
// writeAll

TEST(WriteAll, WaitsOnAFullNonBlockingPipeUntilEveryByteIsThrough) {
  Pipe pipe;
  const std::size_t prefilled = pipe.fill();
  ASSERT_GT(prefilled, 0u);
  const std::string bytes = pattern(300000);  // several times what a pipe holds
  std::string got;
  // A slow reader, once the writer waits for room: small pieces with pauses,
  // so the writer stalls again and again and is handed short counts.
  const pid_t writer = static_cast<pid_t>(::gettid());
  std::thread reader([&] {
    EXPECT_TRUE(testing::pollUntil([&] { return testing::waitsForRoom(::getpid(), writer); }))
        << "the writer never waited";
    got = pipe.drain(1000, std::chrono::microseconds(20));
  });
  errno = 12345;
  const WriteResult result = writeAll(pipe.write, bytes);
  EXPECT_EQ(errno, 12345) << "errno changed";
  pipe.closeWrite();
  reader.join();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.written, bytes.size());
  EXPECT_EQ(result.error, 0);
  ASSERT_EQ(got.size(), prefilled + bytes.size());
  EXPECT_EQ(got.substr(0, prefilled), std::string(prefilled, 'f'));
  EXPECT_TRUE(got.substr(prefilled) == bytes) << "bytes lost, doubled or out of order";
}

// A pipe that nobody reads: the wait for room gives up after the stall time,
// and the result says how much went out before.
struct StallCase {
  const char* name;
  int stallMs;
  std::size_t freed;  // bytes read out of the full pipe before the write
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteAllStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(WriteAllStall, GivesUpWithEagainAndCountsWhatWentOut) {
  const StallCase& c = GetParam();
  Pipe pipe;
  const std::size_t prefilled = pipe.fill();
  std::string freed(c.freed, '\0');
  if (c.freed > 0) {
    ASSERT_EQ(::read(pipe.read, freed.data(), freed.size()), ssize_t(c.freed));
  }
  const std::string bytes = pattern(3 * 65536);
  const auto start = std::chrono::steady_clock::now();
  const WriteResult result = writeAll(pipe.write, bytes, c.stallMs);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(result.error, EAGAIN);
  EXPECT_LT(result.written, bytes.size());
  EXPECT_GE(waited, std::chrono::milliseconds(c.stallMs)) << "gave up before the stall time";
  if (c.freed > 0) {
    EXPECT_GT(result.written, 0u) << "the room made was not used";
  }
  pipe.closeWrite();
  const std::string got = pipe.drain();
  ASSERT_EQ(got.size(), prefilled - c.freed + result.written);
  EXPECT_TRUE(got.substr(prefilled - c.freed) == bytes.substr(0, result.written))
      << "what the result counts is not what went out";
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteAllStall,
                         ::testing::Values(StallCase{"fullAndNoWait", 0, 0},
                                           StallCase{"fullAndAShortWait", 50, 0},
                                           StallCase{"roomForAPageAndNoWait", 0, 8192},
                                           StallCase{"roomForAPageAndAShortWait", 50, 8192}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteAll, AFailingWriteStopsWithItsErrorAndErrnoKept) {
  Pipe pipe;
  errno = 12345;
  WriteResult result = writeAll(pipe.read, "abc");  // the read end takes no bytes
  EXPECT_EQ(errno, 12345);
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(result.written, 0u);
  EXPECT_EQ(result.error, EBADF);

  pipe.closeRead();
  const int status = inChild([&] {
    signals::install();  // a closed pipe fails the write instead of ending the process
    const WriteResult closed = writeAll(pipe.write, "abc");
    if (closed.complete || closed.error != EPIPE) ::_exit(10);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  result = writeAll(pipe.write, "");
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.written, 0u);
}

int gAlarms = 0;
int gAlarmNotice = -1;  // when not -1, each alarm writes a byte there
void countAlarm(int) {
  ++gAlarms;
  if (gAlarmNotice >= 0) (void)!::write(gAlarmNotice, "a", 1);
}

// Sends SIGALRM every intervalMs to a handler that does not restart the
// call it interrupts, as the program's handlers do not.
void alarmsEvery(int intervalMs) {
  struct sigaction sa {};
  sa.sa_handler = countAlarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(SIGALRM, &sa, nullptr);
  const timeval every{0, intervalMs * 1000};
  const itimerval timer{every, every};
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void stopAlarms() {
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
}

TEST(WriteAll, ABlockingWriteInterruptedBySignalsGoesOn) {
  Pipe pipe;
  Pipe alarms;  // a byte for each alarm the writer took
  const std::string bytes = pattern(300000);
  const pid_t writer = ::fork();
  if (writer == 0) {
    pipe.closeRead();
    pipe.fill();
    pipe.blocking(pipe.write);
    alarms.nonBlocking(alarms.write);
    gAlarmNotice = alarms.write;
    // The pipe is full: the write blocks with nothing taken, and each alarm
    // interrupts it (EINTR) or cuts it short.
    alarmsEvery(5);
    const WriteResult result = writeAll(pipe.write, bytes);
    stopAlarms();
    if (!result.complete) ::_exit(10);
    if (gAlarms == 0) ::_exit(11);
    ::_exit(0);
  }
  pipe.closeWrite();
  alarms.closeWrite();
  // An alarm taken, then the write seen blocked again: it went on.
  pollfd alarmed{alarms.read, POLLIN, 0};
  EXPECT_EQ(::poll(&alarmed, 1, 10000), 1) << "no alarm reached the writer";
  EXPECT_TRUE(testing::pollUntil([&] { return testing::waitsForRoom(writer); }))
      << "the write did not go on after the alarm";
  const std::string got = pipe.drain(1000, std::chrono::microseconds(50));
  int status = 0;
  ::waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GE(got.size(), bytes.size());
  EXPECT_TRUE(got.substr(got.size() - bytes.size()) == bytes)
      << "bytes lost, doubled or out of order";
}

// A stop request ends a write that waits on a full pipe, whichever way the
// pipe is opened and however long the write would wait; later writes to the
// full pipe give up at once. Other signals leave the wait alone.
struct StopCase {
  const char* name;
  bool blocking;  // the pipe's write end left blocking
  int stallMs;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteAllStopRequest : public ::testing::TestWithParam<StopCase> {};

TEST_P(WriteAllStopRequest, EndsTheStallAndLaterWritesGiveUpAtOnce) {
  const StopCase& c = GetParam();
  Pipe pipe;
  const int status = inChild(
      [&] {
        signals::install();
        pipe.fill();
        if (c.blocking) pipe.blocking(pipe.write);
        const auto start = std::chrono::steady_clock::now();
        const WriteResult cut = writeAll(pipe.write, pattern(100000), c.stallMs);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (cut.complete || cut.error != EINTR) ::_exit(10);
        if (!signals::stopRequested()) ::_exit(11);  // a resize ended it
        if (waited > std::chrono::seconds(2)) ::_exit(12);
        const auto later = std::chrono::steady_clock::now();
        pipe.nonBlocking(pipe.write);
        const WriteResult after = writeAll(pipe.write, "more", c.stallMs);
        if (after.complete ||
            std::chrono::steady_clock::now() - later > std::chrono::milliseconds(50))
          ::_exit(13);
        // Room is still used after the request: only a stall gives up.
        char buf[8192];
        if (::read(pipe.read, buf, sizeof buf) != ssize_t(sizeof buf)) ::_exit(14);
        if (!writeAll(pipe.write, "room", c.stallMs).complete) ::_exit(15);
      },
      [](pid_t child) {
        // Signals during the wait that are no stop request, each sent once
        // the write is seen waiting and taken before the next; then the
        // request.
        for (int i = 0; i < 5; ++i) {
          if (!testing::pollUntil([&] { return testing::waitsForRoom(child); })) break;
          ::kill(child, SIGWINCH);
          testing::pollUntil([&] { return !testing::signalPending(child, SIGWINCH); });
        }
        testing::pollUntil([&] { return testing::waitsForRoom(child); });
        ::kill(child, SIGTERM);
      });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteAllStopRequest,
                         ::testing::Values(StopCase{"nonBlockingWithoutLimit", false,
                                                    platform::kNoStallLimit},
                                           StopCase{"nonBlockingWithALongLimit", false, 60000},
                                           StopCase{"blocking", true, platform::kNoStallLimit}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// waitReadable

struct WaitCase {
  const char* name;
  Watch watch;
  bool putBytes;
  bool closeWriter;
  Readiness expected;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.name;
}

class WaitReadable : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitReadable, TellsWhatTheDescriptorHas) {
  const WaitCase& c = GetParam();
  Pipe pipe;
  if (c.putBytes) {
    ASSERT_EQ(::write(pipe.write, "xy", 2), 2);
  }
  if (c.closeWriter) pipe.closeWrite();
  const Readiness seen = platform::waitReadable(pipe.read, 30, c.watch);
  EXPECT_EQ(seen.readable, c.expected.readable);
  EXPECT_EQ(seen.hungUp, c.expected.hungUp);
  EXPECT_FALSE(seen.signalled);
  if (c.putBytes) {
    EXPECT_TRUE(readable(pipe.read)) << "the bytes were taken";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitReadable,
    ::testing::Values(
        WaitCase{"nothingTimesOut", Watch::input, false, false, {false, false, false}},
        WaitCase{"bytes", Watch::input, true, false, {true, false, false}},
        WaitCase{"hangUp", Watch::input, false, true, {false, true, false}},
        WaitCase{"bytesThenHangUp", Watch::input, true, true, {true, true, false}},
        WaitCase{"bytesUnwatched", Watch::hangUpOnly, true, false, {false, false, false}},
        WaitCase{"hangUpWithBytesUnwatched", Watch::hangUpOnly, true, true, {false, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaitReadableTime, WaitsTheTimeOutAndCallsAClosedDescriptorHungUp) {
  Pipe pipe;
  const auto start = std::chrono::steady_clock::now();
  const Readiness seen = platform::waitReadable(pipe.read, 60);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_FALSE(seen.readable || seen.hungUp || seen.signalled);

  const int closed = pipe.read;
  pipe.closeRead();
  EXPECT_TRUE(platform::waitReadable(closed, 1000).hungUp);
}

TEST(WaitReadableSignals, AHandledSignalWakesTheWaitAndLeavesItsFlag) {
  Pipe second;  // a byte from the child just before its second wait
  const int status = inChild(
      [&] {
        Pipe pipe;
        signals::install();
        // Raised before the wait: the wake pipe holds it.
        ::raise(SIGWINCH);
        Readiness seen = platform::waitReadable(pipe.read, 5000);
        if (!seen.signalled || seen.readable || seen.hungUp) ::_exit(10);
        if (readable(signals::wakeFd())) ::_exit(11);  // emptied for the next wait
        if (!signals::takeResize()) ::_exit(12);
        // Sent during the wait.
        second.put("w");
        seen = platform::waitReadable(pipe.read, 5000);
        if (!seen.signalled) ::_exit(13);
        if (!signals::stopRequested()) ::_exit(14);
        // Bytes and a signal together: both are told.
        ::raise(SIGWINCH);
        (void)!::write(pipe.write, "x", 1);
        seen = platform::waitReadable(pipe.read, 5000);
        if (!seen.signalled || !seen.readable) ::_exit(15);
      },
      [&](pid_t child) {
        pollfd p{second.read, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return;
        testing::pollUntil([&] { return testing::waitsInPoll(child); });
        ::kill(child, SIGTERM);
      });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WaitReadableSignals, AnInterruptedWaitCountsAsSignalledWithoutTheWakePipe) {
  const int status = inChild([] {
    Pipe pipe;  // no install(): only the interrupted poll tells
    alarmsEvery(30);
    const Readiness seen = platform::waitReadable(pipe.read, 5000);
    stopAlarms();
    if (!seen.signalled || seen.readable || seen.hungUp) ::_exit(10);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------
// The handlers

TEST(Signals, StopAndResizeBecomeFlagsThatWakeAPoll) {
  const int status = inChild([] {
    signals::install();
    if (signals::stopRequested() || signals::takeResize() || readable(signals::wakeFd()))
      ::_exit(10);
    ::raise(SIGWINCH);
    if (!readable(signals::wakeFd())) ::_exit(11);
    signals::drainWake();
    if (readable(signals::wakeFd())) ::_exit(12);
    if (!signals::takeResize() || signals::takeResize()) ::_exit(13);
    if (signals::stopRequested()) ::_exit(14);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      ::raise(sig);  // the process goes on
    }
    if (!signals::stopRequested() || !readable(signals::wakeFd())) ::_exit(15);
    // A closed pipe fails the write instead of ending the process.
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(16);
    ::close(fds[0]);
    if (::write(fds[1], "x", 1) != -1 || errno != EPIPE) ::_exit(17);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------
// Job control: the terminal hooks around a stop, in a child that the test
// stops and continues from outside.

// What the hooks did, in order, written to a pipe the test reads: G for
// giving the terminal back, T for taking it again, t for a take refused (in
// the background), C once the program sees it went on.
int gHookLog = -1;
int gRefusals = 0;
void logHook(char what) {
  (void)!::write(gHookLog, &what, 1);
}
void giveBackHook() {
  logHook('G');
}
bool takeBackHook() {
  if (gRefusals > 0) {
    --gRefusals;
    logHook('t');
    return false;
  }
  logHook('T');
  return true;
}

struct JobCase {
  const char* name;
  int signal;
  bool ownSession;         // the child's group is orphaned: the kernel drops the stop
  int refusals;            // takes refused at first: continued in the background
  std::vector<int> stops;  // the stop signals the test sees, one per SIGCONT it sends
  std::string log;
};

void PrintTo(const JobCase& c, std::ostream* os) {
  *os << c.name;
}

class JobControl : public ::testing::TestWithParam<JobCase> {};

std::string readAvailable(int fd) {
  std::string got;
  char buf[64];
  while (readable(fd)) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST_P(JobControl, GivesTheTerminalBackStopsAndTakesItAgain) {
  if (testing::kForkedChildMissesSignals) {
    GTEST_SKIP() << "ThreadSanitizer holds signals to a forked child back";
  }
  const JobCase& c = GetParam();
  Pipe log;
  Pipe ready;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own whose parent is in the session: not orphaned, so
    // the kernel stops it. A session of its own is orphaned.
    if (c.ownSession) {
      ::setsid();
    } else {
      ::setpgid(0, 0);
    }
    signals::install();
    gHookLog = log.write;
    gRefusals = c.refusals;
    signals::setTerminalHooks(giveBackHook, takeBackHook);
    (void)!::write(ready.write, "r", 1);
    while (!signals::takeContinued()) platform::waitReadable(ready.read, 5000);
    logHook('C');
    ::_exit(0);
  }
  char r = 0;
  ASSERT_EQ(::read(ready.read, &r, 1), 1);
  ASSERT_EQ(::kill(child, c.signal), 0);
  for (int stop : c.stops) {
    const std::optional<int> status = testing::waitForChild(child, WUNTRACED);
    ASSERT_TRUE(status.has_value()) << "no stop; hooks so far: " << readAvailable(log.read);
    ASSERT_TRUE(WIFSTOPPED(*status)) << "status " << *status;
    EXPECT_EQ(WSTOPSIG(*status), stop);
    ASSERT_EQ(::kill(child, SIGCONT), 0);
  }
  const std::optional<int> status = testing::waitForChild(child, 0);
  ASSERT_TRUE(status.has_value()) << "no end; hooks so far: " << readAvailable(log.read);
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(readAvailable(log.read), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, JobControl,
    ::testing::Values(
        JobCase{"terminalStop", SIGTSTP, false, 0, {SIGTSTP}, "GTC"},
        JobCase{"backgroundRead", SIGTTIN, false, 0, {SIGTTIN}, "GTC"},
        JobCase{"backgroundWrite", SIGTTOU, false, 0, {SIGTTOU}, "GTC"},
        // Uncatchable: only SIGCONT's handler sees it; nothing was given back.
        JobCase{"stopSignal", SIGSTOP, false, 0, {SIGSTOP}, "TC"},
        // Continued with bg: stopped again until it is in the foreground.
        JobCase{"continuedInTheBackground", SIGTSTP, false, 1, {SIGTSTP, SIGTTOU}, "GtTC"},
        JobCase{"stopSignalThenBackground", SIGSTOP, false, 1, {SIGSTOP, SIGTTOU}, "tTC"},
        // Nobody could continue it: it goes on at once, with its terminal.
        JobCase{"orphanedGroup", SIGTSTP, true, 0, {}, "GTC"}),
    [](const auto& info) { return std::string(info.param.name); });

// A thread started while the job-control signals are held back never takes
// a stop: only the thread that stays open to them (the program's) does.
TEST(Signals, ThreadsStartedWhileJobControlIsBlockedNeverTakeIt) {
  sigset_t before;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sigset_t inThread;
  {
    const signals::JobControlBlocked blocked;
    std::thread([&] { ::pthread_sigmask(SIG_SETMASK, nullptr, &inThread); }).join();
  }
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
    EXPECT_EQ(sigismember(&inThread, sig), 1) << strsignal(sig);
  }
  sigset_t after;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << strsignal(sig);
  }
}

TEST(Signals, AStopSignalIgnoredAtStartStaysIgnored) {
  const int status = inChild([] {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    signals::install();
    ::raise(SIGHUP);
    if (signals::stopRequested()) ::_exit(10);
    ::raise(SIGTERM);
    if (!signals::stopRequested()) ::_exit(11);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace crform
