#pragma once
// The BBS side of the door's end-to-end tests: what a BBS does to start a
// door for a caller, and a caller of the tests' own.
//
// - `DoorListener`: a loopback listener (127.0.0.1, a port the kernel
//   picks) where a caller connects, as to a BBS's telnet port.
// - `DoorRun`: the door started for one caller as a Linux BBS starts a
//   native door: a drop file written into its start directory, the
//   accepted socket inherited (its number on DOOR32.SYS line 2, or given
//   as --socket), standard input, output and error on /dev/null, in a
//   session of its own with no controlling terminal; or, for a door on
//   standard I/O, all three streams on a pseudo-terminal that is its
//   controlling terminal (as Synchronet's and ENiGMA½'s doors run). The
//   test's copy of the socket is closed once the door has it, so the door
//   holds the only one.
// - `Caller`: a caller's client in the test process, on a socket or a
//   pseudo-terminal's master: an 80x25 ANSI-BBS screen (code page 437
//   bytes, wrapping as soon as the last column is written, as CTerm does)
//   that answers the door's cursor position and device attributes
//   questions, optionally speaking telnet, typing a script of keys as the
//   prompts appear, and hanging up by a close or a reset.
//
// None of it needs GoogleTest; waits poll until a deadline.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"
#include "tests/virtual_terminal.hpp"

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
  // door on standard I/O); without one, a DOOR32.SYS of comm type 2 with
  // that number on line 2.
  std::string dropFilePath = "DOOR32.SYS";
  std::function<std::string(int socket)> dropFile = {};
  // The socket's number passed as --socket N (line 2 of the default drop
  // file then holds -1 and comm type 0, as Synchronet writes for %H).
  bool socketOption = false;
  // Options after --door DROPFILE: --telnet, --music off, --idle 1, ...
  std::vector<std::string> options = {};
  // The start directory (shared by the doors of a multi-node BBS); empty:
  // a scratch directory of the run's.
  std::filesystem::path directory = {};
  Variables variables = {};
};

class DoorRun {
 public:
  // The door for the caller on socket, which it takes: the test's copy is
  // closed once the door has started.
  DoorRun(int socket, const DoorSetup& setup);
  // The door on standard I/O: a pseudo-terminal of 80x25 (columns x rows)
  // as its three streams and controlling terminal; the caller is its master.
  explicit DoorRun(const DoorSetup& setup, int columns = 80, int rows = 25);
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  bool started() const { return program_->started(); }
  pid_t pid() const { return program_->pid(); }
  ProgramRun& program() { return *program_; }
  const std::filesystem::path& directory() const { return directory_; }
  // The socket's number in the door (-1 on standard I/O).
  int socketNumber() const { return socketNumber_; }
  // The pseudo-terminal's master for a door on standard I/O, else -1.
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

 private:
  std::filesystem::path directory_;
  bool ownDirectory_ = false;
  std::unique_ptr<ProgramRun> program_;
  int socketNumber_ = -1;
  int leftBehind_ = 0;
};

struct CallerOptions {
  // The caller's screen: what it reports to the door's cursor position
  // question (the screen clamps the door's far-corner move to it).
  int rows = 25, columns = 80;
  // Speak telnet: commands taken out of what comes, binary, echo and
  // suppress-go-ahead agreed, the window size sent when asked, anything
  // else refused, 0xFF typed as IAC IAC.
  bool telnet = false;
  // When not 0, the socket's SO_RCVBUF, set before the connect (a small one
  // stalls the door sooner once the caller stops reading).
  int receiveBuffer = 0;
};

// A caller's client in the test process.
class Caller {
 public:
  // Connects to the listener.
  static std::unique_ptr<Caller> connectTo(int port, CallerOptions options = {});
  // On a descriptor the caller does not own (a pseudo-terminal's master).
  static std::unique_ptr<Caller> onDescriptor(int fd, CallerOptions options = {});
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  int fd() const { return fd_; }
  void type(std::string_view keys);

  enum class Read { bytes, quiet, ended };
  // Reads what comes within timeoutMs onto the screen, answering the
  // door's questions.
  Read pump(int timeoutMs);
  bool ended() const { return ended_; }
  // Pumps until done() holds; false at the deadline or the line's end
  // (unless done() then holds).
  bool waitFor(const std::function<bool(const Caller&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Pumps until the door closes the line.
  bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(15));

  const VirtualTerminal& screen() const { return *screen_; }
  std::string row(int r) const { return screen_->rowText(r); }
  bool rowHas(int r, std::string_view text) const;
  bool shows(std::string_view text) const;
  // The screen's rows as text, one a line.
  std::string screenText() const;
  // Every byte that came, telnet commands included.
  const std::string& received() const { return received_; }
  int positionQuestions() const { return positionQuestions_; }

  // A caller who hangs up: the connection closed (FIN), or reset (RST, as
  // when the client is killed with bytes still unread).
  void hangUp();
  void reset();

 private:
  Caller(int fd, bool owned, CallerOptions options);
  void take(std::string_view bytes);
  void telnetCommand(unsigned char verb, unsigned char option);
  void show(std::string_view data);
  void send(std::string_view bytes);

  CallerOptions options_;
  int fd_ = -1;
  bool owned_ = false;
  bool ended_ = false;
  std::unique_ptr<VirtualTerminal> screen_;
  std::string received_;
  std::string pending_;      // an incomplete escape sequence
  std::string command_;      // an incomplete telnet command
  std::vector<int> agreed_;  // telnet verbs already sent, per option
  int positionQuestions_ = 0;
};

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
// the review, y for the courier questions, their answers.
std::vector<ScriptStep> wholeApplication(const TestApplicant& applicant);

// Runs the script on the caller: each step's keys once its screen is
// ready. The step it stopped at (script.size() when all were typed).
std::size_t runScript(Caller& caller, const std::vector<ScriptStep>& script,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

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
