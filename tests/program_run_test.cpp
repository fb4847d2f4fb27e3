// How the tests start programs: what the test runner's environment, its
// signal dispositions and its mask do not pass on; where the output ends;
// that nothing a run or a tmux pane started is left running after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/e2e_common.hpp"
#include "tests/pipe.hpp"
#include "tests/program_run.hpp"
#include "tests/pty_pair.hpp"

namespace crform {
namespace {

using testing::ProgramRun;
using testing::Stream;

// Sets variables in this process for the test's length, as a test runner
// started from some terminal would have them.
class RunnerVariables {
 public:
  explicit RunnerVariables(const testing::Variables& variables) {
    for (const auto& [name, value] : variables) {
      const char* was = std::getenv(name.c_str());
      saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~RunnerVariables() {
    for (const auto& [name, was] : saved_) {
      if (was) {
        ::setenv(name.c_str(), was->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  RunnerVariables(const RunnerVariables&) = delete;
  RunnerVariables& operator=(const RunnerVariables&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const testing::Variables kForeignTerminal = {
    {"TERM", "xterm-kitty"},
    {"XTERM_VERSION", "XTerm(379)"},
    {"TMUX", "tmux-socket,4242,0"},
    {"STY", "4242.pts-1.host"},
    {"VTE_VERSION", "7000"},
    {"KITTY_WINDOW_ID", "1"},
    {"TERM_PROGRAM", "WezTerm"},
    {"LC_ALL", "C"},
    {"COLUMNS", "132"},
    {"LINES", "43"},
    {"COLORTERM", "truecolor"},
};

// The lines NAME=value of an env listing, sorted.
std::vector<std::string> namesIn(const std::string& listing) {
  std::vector<std::string> names;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) names.push_back(line.substr(0, line.find('=')));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What a command started like the program sees: run to its end, standard
// output through a pipe, standard input /dev/null unless the case sets it.
std::string outputOf(testing::RunSetup setup) {
  if (setup.in == Stream::terminal) setup.in = Stream::nothing;
  setup.out = Stream::pipe;
  ProgramRun run(std::move(setup));
  EXPECT_TRUE(run.started());
  EXPECT_TRUE(run.end().has_value()) << "did not end";
  return run.output();
}

ino_t inodeOf(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  return st.st_ino;
}

TEST(StartedProgram, GetsNoneOfTheRunnersTerminalButWhatTheCaseSets) {
  RunnerVariables runner(kForeignTerminal);
  const std::string env =
      std::string("\n") + outputOf({.command = {"env"}, .variables = {{"TERM", "vt100"}}});
  for (const auto& [name, value] : kForeignTerminal) {
    if (name == "TERM") continue;
    EXPECT_EQ(env.find(name + "="), std::string::npos) << name << " reached the program";
  }
  EXPECT_NE(env.find("\nTERM=vt100\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nLANG=C.UTF-8\n"), std::string::npos) << env;
  // The rest is what finds programs, terminfo and a sanitizer's options.
  for (const std::string& name : namesIn(env)) {
    EXPECT_TRUE(name == "TERM" || name == "LANG" || name == "PATH" || name == "HOME" ||
                name == "TMPDIR" || name == "TERMINFO" || name == "TERMINFO_DIRS" ||
                name.ends_with("SAN_OPTIONS"))
        << name;
  }
}

// A signal set of /proc/<pid>/status (one bit per signal, bit 0 for signal
// 1) without glibc's own two (32 and 33, which no program can set).
std::uint64_t signalSet(const std::string& status, const std::string& field) {
  const std::size_t at = status.find("\n" + field + ":\t");
  if (at == std::string::npos) return ~std::uint64_t{0};
  const std::uint64_t set = std::stoull(status.substr(at + field.size() + 3, 16), nullptr, 16);
  return set & ~(std::uint64_t{3} << 31);
}

TEST(StartedProgram, StartsWithEverySignalAtItsDefaultAndNoneBlocked) {
  // As a test runner may have been started: SIGTERM and SIGHUP ignored,
  // SIGINT blocked (an exec keeps both).
  struct sigaction ignore {
  }, oldTerm{}, oldHup{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &oldTerm);
  ::sigaction(SIGHUP, &ignore, &oldHup);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

  const std::string status = outputOf({.command = {"cat", "/proc/self/status"}});

  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  ::sigaction(SIGHUP, &oldHup, nullptr);
  EXPECT_EQ(signalSet(status, "SigBlk"), 0u) << status;
  EXPECT_EQ(signalSet(status, "SigIgn"), 0u) << status;
}

TEST(StartedProgram, RunsInAScratchDirectoryThatGoesWithTheRun) {
  std::filesystem::path dir;
  {
    ProgramRun run({.command = {"pwd"}, .in = Stream::nothing, .out = Stream::pipe});
    ASSERT_TRUE(run.end().has_value());
    dir = run.directory();
    EXPECT_EQ(run.output(), dir.string() + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(StartedProgram, APipedInputHoldsTheBytesThenEnds) {
  EXPECT_EQ(outputOf({.command = {"cat"}, .in = Stream::pipe, .input = "x1\rJohnny\r"}),
            "x1\rJohnny\r");
}

// A descriptor of the test's inherited as 0, 1 or 2 takes that standard
// stream's place (a door's socket on descriptor 0, say); the others stay as
// the case sets them, and one numbered 3 or above beside it.
TEST(StartedProgram, AnInheritedDescriptorTakesAStandardStreamsPlace) {
  for (int number = 0; number <= 2; ++number) {
    SCOPED_TRACE(number);
    testing::Pipe mark;
    const std::string script =
        "for fd in 0 1 2 7; do printf '%s ' \"$(readlink /proc/$$/fd/$fd)\" >&9; done";
    testing::Pipe out;
    ProgramRun run({.command = {"sh", "-c", script},
                    .in = Stream::nothing,
                    .out = Stream::nothing,
                    .err = Stream::nothing,
                    .inherited = {{mark.write, number}, {mark.write, 7}, {out.write, 9}}});
    out.closeWrite();
    mark.closeWrite();
    ASSERT_TRUE(run.end().has_value());
    const std::string pipe = "pipe:[" + std::to_string(inodeOf(mark.read)) + "]";
    std::string expected;
    for (int fd = 0; fd <= 2; ++fd) expected += (fd == number ? pipe : "/dev/null") + " ";
    EXPECT_EQ(out.drain(), expected + pipe + " ");
  }
}

TEST(StartedProgram, ACommandThatCannotBeRunHasNotStarted) {
  ProgramRun run({.command = {"crform-no-such-program"}});
  EXPECT_FALSE(run.started());
  EXPECT_TRUE(run.end().has_value());
}

// The output of a run on a pseudo-terminal: on one of the run's own it ends
// (EIO) with the program; on the test's own, whose slave the test keeps
// open, it never ends, and the run's end is the program's.
TEST(StartedProgram, OutputOnItsOwnTerminalEndsOnTheTestsItDoesNot) {
  {
    ProgramRun run({.command = {"printf", "on its own"}});
    const std::optional<int> status = run.end();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(run.outputEnded());
    EXPECT_EQ(run.output(), "on its own");
  }
  {
    testing::PtyPair pty;
    ProgramRun run({.command = {"printf", "on the test's"}, .terminal = &pty});
    const std::optional<int> status = run.end();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(run.outputEnded());
    EXPECT_EQ(run.output(), "on the test's");
  }
}

// A process the program leaves in its process group, whether the program
// ends by itself or is still running when the run goes.
TEST(StartedProgram, NothingOfItsProcessGroupOutlivesTheRun) {
  for (const char* script : {"sleep 300 & echo $!", "sleep 300 & echo $!; wait"}) {
    pid_t left = 0;
    {
      ProgramRun run({.command = {"sh", "-c", script}, .in = Stream::nothing, .out = Stream::pipe});
      ASSERT_TRUE(run.readUntil([&] { return run.output().find('\n') != std::string::npos; }));
      left = std::stoi(run.output());
      (void)run.end(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(e2e::pollUntil([&] { return e2e::processEnded(left); }, std::chrono::seconds(5)))
        << script << ": " << left << " still runs";
  }
}

TEST(TmuxPaneEnvironment, ThePaneHasTmuxsTerminalAndNoneOfTheRunners) {
  SKIP_WITHOUT_TMUX();
  RunnerVariables runner(kForeignTerminal);
  e2e::TmuxPane pane("env > env.txt; exec sleep 3600");
  ASSERT_TRUE(pane.waitForFile("env.txt"));
  const std::string env = std::string("\n") + pane.readFile("env.txt");
  for (const char* name : {"XTERM_VERSION", "STY", "VTE_VERSION", "KITTY_WINDOW_ID", "COLUMNS",
                           "LINES", "COLORTERM"}) {
    EXPECT_EQ(env.find(std::string("\n") + name + "="), std::string::npos) << name;
  }
  EXPECT_NE(env.find("\nLC_ALL=C.UTF-8\n"), std::string::npos) << env;
  // TERM, TMUX and TERM_PROGRAM are the pane's own tmux's, not the runner's.
  EXPECT_EQ(env.find("\nTERM=xterm-kitty\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("\nTMUX=tmux-socket,4242,0\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("\nTERM_PROGRAM=WezTerm\n"), std::string::npos) << env;
}

// A pane's process that ignores the hang-up, as a test's shell may make it,
// is still gone once the pane is.
TEST(TmuxPaneEnvironment, NothingOfThePaneOutlivesIt) {
  SKIP_WITHOUT_TMUX();
  int left = 0;
  {
    e2e::TmuxPane pane("trap '' HUP; echo $$ > pid.txt; exec sleep 3600");
    ASSERT_TRUE(pane.waitForFile("pid.txt"));
    left = std::stoi(pane.readFile("pid.txt"));
    ASSERT_FALSE(e2e::processEnded(left));
  }
  EXPECT_TRUE(e2e::pollUntil([&] { return e2e::processEnded(left); }, std::chrono::seconds(5)))
      << left << " still runs";
}

}  // namespace
}  // namespace crform
