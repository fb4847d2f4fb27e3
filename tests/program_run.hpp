#pragma once
// The one way a test (or a benchmark) starts the real program: each
// standard stream on a pseudo-terminal, a pipe, /dev/null or closed, in a
// session of its own (the pseudo-terminal, when one is used, as its
// controlling terminal), with an environment made from nothing but what any
// run needs and what the case sets, every signal at its default action and
// none blocked, no core file, in a scratch directory. Whatever is left of it
// when the run goes (the program, anything of its process group) is killed
// and reaped, and the scratch directory removed.
//
// So a test's result depends on what the case sets, never on where the test
// runner runs: the runner's TERM, TMUX, XTERM_VERSION, STY, VTE_VERSION,
// KITTY_WINDOW_ID, TERM_PROGRAM, LC_* and the like never reach the program.
//
// The end of the output: on a pseudo-terminal of the run's own, the test
// holds only the master, so once the program (and everything of it) has
// closed the slave, a read gives EIO and the output has ended. A test that
// passes a pseudo-terminal of its own keeps the slave open (it fills it,
// stops it, reads its settings); there the output never ends and the test
// reads until it is quiet.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include "tests/pty_pair.hpp"

namespace crform::testing {

using Variables = std::vector<std::pair<std::string, std::string>>;

// The environment of a started program, as NAME=value: PATH, HOME, TMPDIR,
// TERMINFO, TERMINFO_DIRS and the sanitizers' options as the test runner
// has them (where the program and its terminfo are found, how a sanitizer
// build reports), LANG=C.UTF-8, then these variables (replacing one of the
// same name). Nothing else: no TERM, no terminal's variable, no LC_* unless
// the case sets it.
std::vector<std::string> scrubbedEnvironment(const Variables& set = {});

// Where one of the program's standard streams goes.
enum class Stream {
  terminal,  // the pseudo-terminal's slave
  pipe,      // a pipe of the run's: standard input gets RunSetup::input, the
             // output is read back through output()
  nothing,   // /dev/null
  closed,    // no descriptor at all
};

struct RunSetup {
  // The program and its arguments; PATH is searched for a name without '/'.
  std::vector<std::string> command;
  // Set in the scrubbed environment (TERM only where a case sets it).
  Variables variables = {};
  Stream in = Stream::terminal, out = Stream::terminal, err = Stream::nothing;
  // A piped standard input holds these bytes and then ends.
  std::string input = {};
  // When not -1, standard output is this descriptor of the test's (a pipe it
  // has filled, say) instead of out.
  int outputDescriptor = -1;
  // Further descriptors of the test's that the program inherits, each as
  // {the test's descriptor, its number in the program}: a socket a BBS
  // passes to a door, say. One numbered 0, 1 or 2 takes the place of that
  // standard stream (a door's socket on descriptor 0, a pipe as standard
  // input).
  std::vector<std::pair<int, int>> inherited = {};
  // The test's own pseudo-terminal, which it keeps open; null: the run makes
  // one of its own (columns x rows) when any stream is the terminal.
  const PtyPair* terminal = nullptr;
  int columns = 80, rows = 25;
  // The working directory; empty: a scratch directory of the run's, removed
  // at the end.
  std::filesystem::path directory = {};
};

class ProgramRun {
 public:
  explicit ProgramRun(RunSetup setup);
  // Kills what is left of the program's process group, reaps the program,
  // removes the scratch directory.
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The command was run (the exec succeeded) and a piped input got all of
  // its bytes.
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& directory() const { return directory_; }
  // The pseudo-terminal's master (the terminal emulator's side); -1 without one.
  int master() const { return master_; }

  // What a user types, written whole to the master.
  void type(std::string_view bytes) const;
  // Sends a signal to the program; false when there was none to send it to.
  bool signal(int sig) const;

  // Everything read so far from the output (the piped standard output, or
  // else the master).
  const std::string& output() const { return output_; }
  // Sees each piece of output as it is read (e.g. to feed an emulator).
  std::function<void(std::string_view)> onOutput;

  enum class Read { bytes, quiet, ended };
  // Reads what comes within timeoutMs: some bytes, nothing (quiet), or the
  // output has ended (end of the pipe, EIO on the master).
  Read readSome(int timeoutMs);
  bool outputEnded() const { return outputEnded_; }
  // Reads until done() holds; false at the deadline or the output's end.
  bool readUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // True until the program has ended (it is then reaped, and anything left
  // of its process group killed).
  bool running();
  // Reads the output to its end (or, where it cannot end, until it is quiet)
  // and waits for the program: its wait status, or nothing when it did not
  // end in time (it is left running for the test to look at).
  std::optional<int> end(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The wait status once the program has ended.
  std::optional<int> status() const { return status_; }
  // The program's resource usage once it has ended.
  const rusage& usage() const { return usage_; }

 private:
  void reap(bool wait);

  std::unique_ptr<PtyPair> ownTerminal_;
  std::filesystem::path directory_;
  bool ownDirectory_ = false;
  int master_ = -1;
  int outputPipe_ = -1;  // read end of a piped standard output
  pid_t pid_ = -1;
  bool started_ = false;
  bool outputEnded_ = false;
  std::string output_;
  std::optional<int> status_;
  rusage usage_{};
};

// The processes of a session, zombies left out, read from /proc/<pid>/stat.
std::vector<pid_t> processesOfSession(pid_t session);

}  // namespace crform::testing
