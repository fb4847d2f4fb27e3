#pragma once
// Signals that reach the process from outside: the handlers, the flags and
// pipes they leave for the program's waits (waits.hpp), and what they run
// for job control and a crash.
//
// Why the job-control work runs inside the handler, and not at the next wait
// of the program's loop as the other signals' flags are read: the program
// may never get there. A stop (SIGTSTP from another program, SIGTTOU or
// SIGTTIN once the job is in the background; Ctrl-Z is a key here, the
// terminal's ISIG being off) may come while the program is inside a write
// to a terminal that takes nothing (output held by flow control, an
// emulator that stopped reading, a stalled SSH link); writeAll (waits.hpp) then
// waits for room for up to kWriteStallMs, or without limit, and a flag set by the
// handler would be read only after that, if ever: the shell would not get
// its terminal back, and the process would not stop. So the handler gives
// the terminal back, stops the process and takes the terminal again itself,
// with async-signal-safe calls only (setTerminalHooks), while the
// interrupted write waits on. Turning this into a flag that the loop reads
// breaks exactly that case.
//
#include <csignal>
#include <cstddef>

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
//   The handler runs on an alternate stack (CrashStack), so that a stack
//   overflow still gives the terminal back: install() gives the thread that
//   calls it one, and every other thread makes its own.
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

// While one lives, the calling thread has an alternate signal stack of its
// own for the crash handlers (unless it had one already): a thread that
// overflows its stack gets its SIGSEGV handled there, where it would
// otherwise be killed without the terminal given back. Alternate stacks are
// not inherited by new threads, so every thread of the program makes one
// first thing. Without memory for it the thread goes on without.
class CrashStack {
 public:
  CrashStack();
  ~CrashStack();
  CrashStack(const CrashStack&) = delete;
  CrashStack& operator=(const CrashStack&) = delete;

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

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
}  // namespace crform::platform
