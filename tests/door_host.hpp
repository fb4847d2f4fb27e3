#pragma once
// The BBS side of the door's tests: what a BBS does to start a door for a
// caller.
//
// - `DoorListener`: a loopback listener (127.0.0.1, a port the kernel
//   picks) where a caller connects, as to a BBS's telnet port.
// - `DoorRun`: the one way the tests start the door: for one caller as a
//   Linux BBS starts a native door, with a drop file written for it. On a
//   socket (a TCP connection accepted on a listener, or one end of a socket
//   pair) the socket is inherited (its number on DOOR32.SYS line 2, or
//   given as --socket), standard input, output and error on /dev/null, in
//   a session of its own with no controlling terminal; the test's copy of
//   the socket is closed once the door has it, so the door holds the only
//   one. On standard I/O, the three streams are a pseudo-terminal that is
//   its controlling terminal (as Synchronet's and ENiGMA½'s doors run), or
//   a pipe each way. The transport is a parameter; the caller on the other
//   end is a `Caller` (tests/door_caller.hpp), or a client from outside
//   (a telnet client in tmux) on a socket the test accepted.
//
// None of it needs GoogleTest; waits poll until a deadline.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/door_caller.hpp"
#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"

namespace crform::testing {

class DoorListener {
 public:
  DoorListener();
  ~DoorListener();
  DoorListener(const DoorListener&) = delete;
  DoorListener& operator=(const DoorListener&) = delete;

  int port() const { return port_; }
  // The next caller's socket (close-on-exec), or -1 when none came in time.
  int accept(std::chrono::milliseconds timeout = std::chrono::seconds(15));

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The fields of a DOOR32.SYS, as a BBS writes them.
struct Door32Sys {
  int commType = 2;  // 0 local (standard I/O), 1 serial, 2 telnet (a socket)
  int handle = -1;   // the socket's number; -1: none
  std::string baud = "115200";
  std::string bbsId = "crform tests";
  std::string userRecord = "1";
  std::string realName = "John Doe";
  std::string alias = "Johnny";
  std::string security = "10";
  std::string timeLeft = "60";  // minutes (WWIV: seconds)
  std::string emulation = "1";  // 1 ANSI
  std::string node = "1";
  std::string lineEnd = "\r\n";

  std::string text() const;
};

struct DoorSetup {
  std::string program;  // the door's binary (CRFORM_BINARY)
  // The drop file's path beneath the start directory (its directories are
  // made), and its text given the socket's number in the door (-1 for a
  // door on standard I/O), nothing for none at all; without one, a
  // DOOR32.SYS of comm type 2 with that number on line 2.
  std::string dropFilePath = "DOOR32.SYS";
  std::function<std::optional<std::string>(int socket)> dropFile = {};
  // The drop file in a directory of its own, passed by its full path: the
  // start directory then holds only what the door writes there.
  bool dropFileApart = false;
  // The socket's number passed as --socket N (line 2 of the default drop
  // file then holds -1 and comm type 0, as Synchronet writes for %H).
  bool socketOption = false;
  // The socket's number in the door; -1: the number the test's socket has.
  // 0, 1 or 2: that standard stream is the socket, as a BBS whose own
  // streams were closed hands it over.
  int socketNumber = -1;
  // When not 0, the SO_SNDBUF of the door's end of a socket (a small one
  // stalls its output sooner once the caller stops reading).
  int sendBuffer = 0;
  // Options after --door DROPFILE: --telnet, --music off, --idle 1, ...
  std::vector<std::string> options = {};
  // The start directory (shared by the doors of a multi-node BBS); empty:
  // a scratch directory of the run's.
  std::filesystem::path directory = {};
  Variables variables = {};
  // The door's standard error on a socket or pipes (on a pseudo-terminal
  // it is the terminal); a pipe is read back through program().output().
  Stream err = Stream::nothing;
};

// What carries the caller's line to the door.
enum class Transport {
  tcp,             // a loopback TCP connection, accepted on a listener of the run's
  socketPair,      // a connected pair of Unix stream sockets
  pseudoTerminal,  // standard I/O: a pseudo-terminal of the caller's screen size
  pipes,           // standard I/O: a pipe each way
};

class DoorRun {
 public:
  // The door for a caller of the run's, on transport; the caller is
  // caller().
  DoorRun(Transport transport, const DoorSetup& setup, const CallerOptions& caller = {});
  // The door for a caller from outside (a client the test started) on
  // socket, a connection the test accepted, which the door takes: the
  // test's copy is closed once the door has started.
  DoorRun(int socket, const DoorSetup& setup);
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // The caller of the run's (a run for a caller from outside has none).
  Caller& caller() const { return *caller_; }
  bool started() const { return program_->started(); }
  pid_t pid() const { return program_->pid(); }
  ProgramRun& program() { return *program_; }
  const std::filesystem::path& directory() const { return directory_; }
  // The socket's number in the door (-1 on standard I/O).
  int socketNumber() const { return socketNumber_; }
  // What /proc shows for the door's end of a socket ("socket:[INODE]"),
  // empty on standard I/O.
  const std::string& socketName() const { return socketName_; }
  // The pseudo-terminal's master for a door on a pseudo-terminal, else -1.
  int master() const { return program_->master(); }

  // Waits for the door to end: how long that took from the call, or nothing
  // at the deadline (the door is then left running). Before the door is
  // reaped, the processes still in its session (other than itself) are
  // counted into leftBehind().
  std::optional<std::chrono::microseconds> waitEnd(
      std::chrono::milliseconds timeout = std::chrono::seconds(15));
  std::optional<int> status() const { return program_->status(); }
  int leftBehind() const { return leftBehind_; }

  // A file of the start directory, as bytes; empty when there is none.
  std::string file(const std::string& name) const;
  // The names in the start directory, sorted.
  std::vector<std::string> files() const;

 private:
  // Writes the drop file and starts the door: on socket, the door's end of
  // a socket line, which goes, or on standard I/O (-1) as run says.
  void start(const DoorSetup& setup, int socket, RunSetup run);

  std::filesystem::path directory_;
  bool ownDirectory_ = false;
  std::filesystem::path dropDirectory_;  // the drop file's own, when apart
  std::unique_ptr<Caller> caller_;
  std::unique_ptr<ProgramRun> program_;
  int socketNumber_ = -1;
  std::string socketName_;
  int leftBehind_ = 0;
};

// The door's last screen waits for a key with this line on the bottom row.
inline constexpr const char* kLastScreenLine = "Press a key to return to the board.";
bool atLastScreen(const Caller& c);

// One step of a caller's script: when the screen shows what ready() wants,
// the keys are typed.
struct ScriptStep {
  std::function<bool(const Caller&)> ready;
  std::string keys;
  std::string what;  // for a failure's message
};

// The keys of a whole application as a caller types them, prompt by prompt
// (the answers of the testing::TestApplicant given as its keys() would be
// typed ahead): a key at the title, 1 at the menu, the personal form, Y at
// the review, y for the courier questions, their answers, and a key at the
// farewell, held until one comes.
std::vector<ScriptStep> wholeApplication(const TestApplicant& applicant);

// Runs the script on the caller: each step's keys once its screen is
// ready. The step it stopped at (script.size() when all were typed).
std::size_t runScript(Caller& caller, const std::vector<ScriptStep>& script,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Many callers' scripts at once, as on a multi-node BBS: every caller is
// read in one loop and types its next step's keys as soon as its screen is
// ready, until every line has ended or the deadline. The step each
// stopped at.
std::vector<std::size_t> runScriptsTogether(const std::vector<Caller*>& callers,
                                            const std::vector<std::vector<ScriptStep>>& scripts,
                                            std::chrono::milliseconds timeout);

// How many whole copies of record bytes holds, or -1 when it holds anything
// else (a cut record, bytes out of place).
int wholeRecords(const std::string& bytes, const std::string& record);

// Why program has no door mode (it gives no "crform <version>" line for
// --version: a build without it), or nothing.
std::optional<std::string> doorModeMissing(const std::string& program);

// A check for a tool on PATH: why it cannot be used, or nothing.
std::optional<std::string> toolMissing(const std::string& name);
// luit that turns code page 437 into UTF-8 (luit 2; the luit of x11-utils
// 1.x has no code page 437 encoding): why not, or nothing.
std::optional<std::string> luitCannotCodePage437();

}  // namespace crform::testing
