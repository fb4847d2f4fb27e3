#pragma once
// Signals that reach the process from outside, and the two blocking calls of
// the platform layer that have to live with them: writing every byte of a
// buffer (writeAll) and waiting for input or a signal (waitReadable).
//
// Why the job-control work runs inside the handler, and not at the next wait
// of the program's loop as the other signals' flags are read: the program
// may never get there. A stop (SIGTSTP from another program, SIGTTOU or
// SIGTTIN once the job is in the background; Ctrl-Z is a key here, the
// terminal's ISIG being off) may come while the program is inside a write
// to a terminal that takes nothing (output held by flow control, an
// emulator that stopped reading, a stalled SSH link); writeAll then waits
// for room for up to kWriteStallMs, or without limit, and a flag set by the
// handler would be read only after that, if ever: the shell would not get
// its terminal back, and the process would not stop. So the handler gives
// the terminal back, stops the process and takes the terminal again itself,
// with async-signal-safe calls only (setTerminalHooks), while the
// interrupted write waits on. Turning this into a flag that the loop reads
// breaks exactly that case.
//
// Why writeAll and waitReadable live here and not in a unit of their own:
// both wait on the pipes the handlers write to (wakeFd, stopFd), so that a
// signal ends or shortens their wait, and writeAll is itself one of the
// pieces the handlers use (the terminal hooks and the emergency restore
// write through it), so it must be async-signal-safe like the handlers
// around it. They are the other half of the same mechanism.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crform::platform {

// Signals from outside, turned into flags that the key sources read at their
// next wait. install() sets the handlers once per process:
// - SIGTERM, SIGINT, SIGHUP: a stop request; the program then ends normally
//   through its end sequence. A signal that was ignored when the program
//   started (nohup, a background job) stays ignored.
// - SIGWINCH: a resize; the display redraws.
// - SIGTSTP, SIGTTIN, SIGTTOU: a stop for job control. The handler gives the
//   terminal back (see setTerminalHooks), stops the process as the signal's
//   default action would, and once the process goes on takes the terminal
//   again and asks for a redraw. A background process waits stopped until it
//   is in the foreground again. Ignored at start: stays ignored.
// - SIGCONT: also after a stop that no handler saw (SIGSTOP): the terminal is
//   taken again, since the shell has put its own settings back meanwhile,
//   and the display redraws.
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT: the emergency restore
//   runs at once, then the signal is raised again with its default action (a
//   core dump where the system keeps one). exit() from anywhere runs it too.
// - Every other signal whose default action ends the process (SIGUSR1,
//   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU,
//   SIGSYS, SIGTRAP), where nothing before the
//   program handles or ignores it: as a crash signal, the emergency restore,
//   then the signal again with its default action.
// - SIGPIPE is ignored, so a closed standard output fails a write instead of
//   killing the program with the terminal still in raw mode.
// - SIGXFSZ is ignored, so a write past the file size limit fails (EFBIG)
//   instead of killing the program in the middle of a record.
// Each of them also makes wakeFd() readable, so a poll() wakes up.
namespace signals {

void install();
bool stopRequested();
// True once after one or more resizes.
bool takeResize();
// True once after the process went on from a stop (the terminal was taken
// again); what the terminal shows is then unknown.
bool takeContinued();
// Readable after any handled signal; -1 before install().
int wakeFd();
// Readable from the first stop request on, and never emptied: a wait that
// must end on a stop request (writeAll's) watches it. -1 before install().
int stopFd();
// Empties the wake pipe.
void drainWake();

// What a crash signal and exit() run before the process goes: one function
// that uses async-signal-safe calls only (the terminal session's, which
// gives the terminal back). Null: nothing.
void setEmergencyRestore(void (*restore)());

// What a stop for job control runs, in the signal handler (async-signal-safe
// calls only): giveBack before the process stops; takeBack once it goes on,
// which answers false while the process is in the background (the terminal
// is the shell's), and the process then stops again (SIGTTOU) until it is
// brought to the foreground. Null: nothing to give or take.
void setTerminalHooks(void (*giveBack)(), bool (*takeBack)());

// While one lives, the job-control signals (SIGTSTP, SIGTTIN, SIGTTOU,
// SIGCONT) are blocked in the thread that made it, and so in every thread
// that thread starts meanwhile. The program makes one around starting its
// other threads, so that a stop and the continue after it are always handled
// by the program's own thread, one at a time, never beside it.
class JobControlBlocked {
 public:
  JobControlBlocked();
  ~JobControlBlocked();
  JobControlBlocked(const JobControlBlocked&) = delete;
  JobControlBlocked& operator=(const JobControlBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace signals

// How long writeAll waits, at most, for a full non-blocking descriptor to
// take more before it gives up on the rest.
inline constexpr int kWriteStallMs = 5000;
// A stall time without limit: only a stop request ends the wait.
inline constexpr int kNoStallLimit = -1;

// How writeAll ended.
struct WriteResult {
  bool complete = true;     // every byte went out
  std::size_t written = 0;  // bytes that went out, from the front
  int error = 0;            // errno of the failure; 0 when none was reported
};

// Writes every byte of bytes to fd: a short count is followed up and a write
// interrupted by a signal is retried. A non-blocking descriptor that is full
// (EAGAIN) is waited on for room up to stallMs each time it stalls (0: gives
// up at once; kNoStallLimit: no limit); signals other than a stop request do
// not end that wait. The write stops at the first failure: a write that
// fails (its errno in the result), one that takes nothing, a stall that
// outlasts stallMs (EAGAIN), or a stop request (EINTR): it ends the wait for
// room, and from then on a descriptor that has no room is given up at once,
// so that the end sequence never waits on a reader that is not there. A
// blocking write that the stop signal interrupts ends the same way; one
// that begins with room for part of the bytes only can still block after
// the request, so descriptors that must never hold up the end are opened
// non-blocking.
//
// Only write(), poll() and the monotonic clock, no allocation, and errno
// left as it was found: safe in a signal handler.
WriteResult writeAll(int fd, std::string_view bytes, int stallMs = kWriteStallMs);

// How long a write waits for room at most: stallMs each time the descriptor
// stalls, as above, and never past untilMs on monotonicMs()'s clock (-1: no
// such time; a stall without limit then waits until then).
struct WriteLimits {
  int stallMs = kWriteStallMs;
  std::int64_t untilMs = -1;
};

// How the bytes are handed over. send: a socket's send() with MSG_DONTWAIT
// and MSG_NOSIGNAL, so that a socket whose open file is shared (a BBS's
// caller) never blocks the write and never has its flags changed.
enum class WriteCall : std::uint8_t { write, send };

// The same write loop with a deadline besides the stall limit, by write()
// or send(): every write of the program goes through it, the terminal's,
// the door caller's and the handlers'. Safe in a signal handler.
WriteResult writeAll(int fd, std::string_view bytes, WriteLimits limits,
                     WriteCall call = WriteCall::write);

// What waitReadable saw; more than one may hold, none when the time ran out.
struct Readiness {
  bool readable = false;   // fd has bytes: a read does not block
  bool hungUp = false;     // fd hung up, failed, or is no open descriptor
  bool signalled = false;  // a handled signal came; the wake pipe is empty again
};

// What waitReadable watches fd for.
enum class Watch {
  input,       // bytes and a hang-up
  hangUpOnly,  // a hang-up only: the bytes stay unread
};

// Waits at most timeoutMs (-1: no limit, 0: a look) until fd is readable or
// hangs up, or a handled signal arrives (the wake pipe, or a poll() that a
// signal interrupted). The signal's flags are left for the caller to read.
Readiness waitReadable(int fd, int timeoutMs, Watch watch = Watch::input);

// Milliseconds of CLOCK_MONOTONIC: the clock of every wait above. Safe in a
// signal handler.
std::int64_t monotonicMs();

}  // namespace crform::platform
