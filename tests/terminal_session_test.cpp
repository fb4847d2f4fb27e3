// The terminal session on a pseudo-terminal: raw mode as the program needs
// it, the settings given back exactly, also after a crash or exit() (in
// child processes, so the test runner keeps its own handlers).

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>

#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "tests/child_process.hpp"
#include "tests/pty_pair.hpp"

namespace crform {
namespace {

using platform::TerminalSession;
using testing::inChild;
using testing::PtyPair;
namespace signals = platform::signals;

termios settingsOf(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

void expectSameSettings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
}

TEST(TerminalSession, RawModeDeliversKeysAsBytesAndRestoresExactly) {
  PtyPair pty;
  const termios original = settingsOf(pty.slave);
  {
    TerminalSession session(pty.slave, false);
    ASSERT_TRUE(session.enterRawMode());
    const termios raw = settingsOf(pty.slave);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | IGNBRK), 0u);
    EXPECT_NE(raw.c_iflag & PARMRK, 0u);
    EXPECT_EQ(raw.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(session.eraseByte(), original.c_cc[VERASE]);

    // Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S, Ctrl-Q, Ctrl-V, Enter, Backspace: bytes
    // as typed, nothing turned into a signal, nothing echoed.
    const std::string keys = "\x03\x1a\x1c\x13\x11\x16\r\x7f";
    pty.type(keys);
    ASSERT_TRUE(pty.slaveReadable());
    std::string got;
    while (got.size() < keys.size() && pty.slaveReadable()) {
      char buf[64];
      const ssize_t n = ::read(pty.slave, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, keys);
    EXPECT_EQ(pty.output(), "") << "typed keys were echoed";

    // Output post-processing stays on.
    session.write("a\nb");
    EXPECT_EQ(pty.output(), "a\r\nb");
    session.setRestoreSequence("<restore>");
  }
  expectSameSettings(settingsOf(pty.slave), original);
  EXPECT_EQ(pty.output(), "<restore>");
}

TEST(TerminalSession, DisplayModeOnlySilencesTheKeyboard) {
  PtyPair pty;
  const termios original = settingsOf(pty.slave);
  {
    TerminalSession session(pty.slave, false);
    ASSERT_TRUE(session.enterDisplayMode());
    const termios display = settingsOf(pty.slave);
    EXPECT_EQ(display.c_lflag & (ECHO | ECHONL), 0u);
    EXPECT_EQ(display.c_lflag & ISIG, original.c_lflag & ISIG) << "Ctrl-C must still stop";
    EXPECT_EQ(display.c_cc[VINTR], original.c_cc[VINTR]);
    EXPECT_EQ(display.c_cc[VSUSP], static_cast<cc_t>(_POSIX_VDISABLE)) << "Ctrl-Z must not stop";
    pty.type("typed");
    EXPECT_EQ(pty.output(), "") << "typed keys were echoed";
  }
  expectSameSettings(settingsOf(pty.slave), original);
}

TEST(TerminalSession, RestoreHappensOnceAndWritesTheLatestSequence) {
  PtyPair pty;
  const termios original = settingsOf(pty.slave);
  TerminalSession session(pty.slave, false);
  ASSERT_TRUE(session.enterRawMode());
  session.setRestoreSequence("first");
  session.setRestoreSequence("second");
  session.restore();
  session.restore();
  EXPECT_EQ(pty.output(), "second");
  expectSameSettings(settingsOf(pty.slave), original);
}

TEST(TerminalSession, NotATerminalIsRefused) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TerminalSession session(fds[0], false);
  EXPECT_FALSE(session.enterRawMode());
  ::close(fds[0]);
  ::close(fds[1]);
}

// ---------------------------------------------------------------------------
// In child processes: the handlers are the program's, not the test runner's.

struct CrashCase {
  const char* name;
  std::function<void()> crash;
  int signal;  // 0: the process exits with status 3
};

void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << c.name;
}

class EveryWayOut : public ::testing::TestWithParam<CrashCase> {};

TEST_P(EveryWayOut, GivesTheTerminalBack) {
  const CrashCase& c = GetParam();
  PtyPair pty;
  const termios original = settingsOf(pty.slave);
  const int status = inChild([&] {
    signals::install();
    auto* session = new TerminalSession(pty.slave, false);  // never destroyed
    if (!session->enterRawMode()) ::_exit(90);
    session->setRestoreSequence("RESTORED");
    c.crash();
    ::_exit(91);
  });
  if (c.signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << "the signal was not raised again";
  } else {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
  }
  expectSameSettings(settingsOf(pty.slave), original);
  EXPECT_EQ(pty.output(), "RESTORED");
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, EveryWayOut,
    ::testing::Values(CrashCase{"writeToReadOnlyMemory",
                                [] {
                                  void* page = ::mmap(nullptr, 4096, PROT_READ,
                                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                                  *static_cast<volatile char*>(page) = 1;
                                },
                                SIGSEGV},
                      CrashCase{"abort", [] { std::abort(); }, SIGABRT},
                      CrashCase{"busError", [] { ::raise(SIGBUS); }, SIGBUS},
                      CrashCase{"floatingPoint", [] { ::raise(SIGFPE); }, SIGFPE},
                      CrashCase{"illegalInstruction", [] { ::raise(SIGILL); }, SIGILL},
                      CrashCase{"quit", [] { ::raise(SIGQUIT); }, SIGQUIT},
                      // Signals whose default action ends the process too.
                      CrashCase{"userSignal", [] { ::raise(SIGUSR1); }, SIGUSR1},
                      CrashCase{"alarm", [] { ::raise(SIGALRM); }, SIGALRM},
                      CrashCase{"cpuTimeLimit", [] { ::raise(SIGXCPU); }, SIGXCPU},
                      CrashCase{"badSystemCall", [] { ::raise(SIGSYS); }, SIGSYS},
                      CrashCase{"trap", [] { ::raise(SIGTRAP); }, SIGTRAP},
                      CrashCase{"exitFromAnywhere", [] { std::exit(3); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal ignored since before the program started (nohup, trap '' USR1)
// stays ignored, and one that something in the process handled before the
// handlers were installed keeps its handler; a file size limit's SIGXFSZ is
// ignored, so the write fails instead.
TEST(SignalsFromBefore, AreLeftAsTheyWere) {
  PtyPair pty;
  const int status = inChild([&] {
    ::signal(SIGUSR1, SIG_IGN);
    static volatile sig_atomic_t alarms = 0;
    ::signal(SIGALRM, [](int) { alarms = alarms + 1; });
    signals::install();
    auto* session = new TerminalSession(pty.slave, false);  // never destroyed
    if (!session->enterRawMode()) ::_exit(90);
    session->setRestoreSequence("RESTORED");
    ::raise(SIGUSR1);
    ::raise(SIGALRM);
    ::raise(SIGXFSZ);
    ::_exit(alarms == 1 ? 4 : 5);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 4) << "the handler from before did not run";
}

// A stop for job control from outside: while stopped the terminal is as it
// was found (restore bytes out, settings back), unless the stop could not be
// caught; going on, the session's settings and start sequence come back. The
// child has a process group of its own, as a shell's job has.
struct StopCase {
  const char* name;
  int signal;
  bool givenBack;  // the stop was seen: the terminal was given back
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class StopForJobControl : public ::testing::TestWithParam<StopCase> {};

// What the child writes next, once it has begun to write.
std::string nextOutput(const PtyPair& pty) {
  pollfd p{pty.master, POLLIN, 0};
  ::poll(&p, 1, 5000);
  return pty.output();
}

TEST_P(StopForJobControl, GivesTheTerminalBackAndTakesItAgain) {
  const StopCase& c = GetParam();
  PtyPair pty;
  const termios original = settingsOf(pty.slave);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setpgid(0, 0);
    signals::install();
    TerminalSession session(pty.slave, false);
    if (!session.enterRawMode()) ::_exit(90);
    session.setRestoreSequence("<restore>");
    session.setResumeSequence("<start>");
    session.write("<ready>");
    while (!signals::takeContinued())
      platform::waitReadable(pty.slave, -1, platform::Watch::hangUpOnly);
    session.write("<redrawn>");
    char key = 0;
    while (::read(pty.slave, &key, 1) != 1) {
    }
    session.restore();
    ::_exit(0);
  }
  EXPECT_EQ(nextOutput(pty), "<ready>");
  const termios raw = settingsOf(pty.slave);
  EXPECT_EQ(raw.c_lflag & ICANON, 0u);

  ASSERT_EQ(::kill(child, c.signal), 0);
  const std::optional<int> stopped = testing::waitForChild(child, WUNTRACED);
  ASSERT_TRUE(stopped.has_value()) << "the child did not stop";
  ASSERT_TRUE(WIFSTOPPED(*stopped)) << "status " << *stopped;
  EXPECT_EQ(WSTOPSIG(*stopped), c.signal);
  if (c.givenBack) {
    EXPECT_EQ(pty.output(), "<restore>");
    expectSameSettings(settingsOf(pty.slave), original);
  } else {
    EXPECT_EQ(pty.output(), "");
    expectSameSettings(settingsOf(pty.slave), raw);
  }

  // Whatever the shell does meanwhile, the settings are taken again.
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &original), 0);
  ASSERT_EQ(::kill(child, SIGCONT), 0);
  EXPECT_EQ(nextOutput(pty), "<start><redrawn>");
  expectSameSettings(settingsOf(pty.slave), raw);

  pty.type("q");
  const std::optional<int> ended = testing::waitForChild(child, 0);
  ASSERT_TRUE(ended.has_value()) << "the child did not end";
  ASSERT_TRUE(WIFEXITED(*ended)) << "status " << *ended;
  EXPECT_EQ(WEXITSTATUS(*ended), 0);
  EXPECT_EQ(nextOutput(pty), "<restore>");
  expectSameSettings(settingsOf(pty.slave), original);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopForJobControl,
                         ::testing::Values(StopCase{"terminalStop", SIGTSTP, true},
                                           StopCase{"backgroundRead", SIGTTIN, true},
                                           StopCase{"backgroundWrite", SIGTTOU, true},
                                           StopCase{"uncatchableStop", SIGSTOP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crform
