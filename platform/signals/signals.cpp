#include "platform/signals/signals.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/signals/handler_bytes.hpp"

namespace crform::platform {
namespace {

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gResize = 0;
volatile sig_atomic_t gContinued = 0;
// Set while a stop handler has given the terminal away: the SIGCONT that
// wakes the process leaves taking it back to that handler.
volatile sig_atomic_t gAway = 0;
int gWake[2] = {-1, -1};
int gStopPipe[2] = {-1, -1};
void (*volatile gEmergencyRestore)() = nullptr;
void (*volatile gGiveBack)() = nullptr;
bool (*volatile gTakeBack)() = nullptr;

void runEmergencyRestore() {
  if (void (*restore)() = gEmergencyRestore) restore();
}

void poke() {
  if (gWake[1] < 0) return;
  const ErrnoKept kept;
  const char byte = 1;
  (void)!::write(gWake[1], &byte, 1);  // a full pipe already wakes the reader
}

void onStop(int) {
  gStop = 1;
  if (gStopPipe[1] >= 0) {
    const ErrnoKept kept;
    const char byte = 1;
    (void)!::write(gStopPipe[1], &byte, 1);
  }
  poke();
}

void onResize(int) {
  gResize = 1;
  poke();
}

// Stops the process as sig's default action does, so that the shell reports
// the stop as it would without the handler, and returns once the process
// goes on. A SIGCONT that came meanwhile (it is blocked in the handlers)
// would be dropped by raising a stop signal: then the process does not stop.
// Where the kernel drops the stop (an orphaned process group) this returns at
// once.
void stopProcess(int sig) {
  struct sigaction byDefault {};
  struct sigaction before {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(sig, &byDefault, &before);
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  if (sigismember(&pending, SIGCONT) != 1) {
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigaddset(&unblock, SIGCONT);
    sigset_t mask;
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, &mask);
    ::raise(sig);  // stopped here until SIGCONT
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  }
  ::sigaction(sig, &before, nullptr);
}

// Stops with sig, then takes the terminal back, stopping again for as long
// as the process is continued in the background.
void stopThenTakeBack(int sig) {
  gAway = 1;
  for (;;) {
    stopProcess(sig);
    bool (*takeBack)() = gTakeBack;
    if (takeBack == nullptr || takeBack()) break;
    sig = SIGTTOU;  // what a background process that touches its terminal gets
  }
  gAway = 0;
  gContinued = 1;
  poke();
}

void onJobStop(int sig) {
  const ErrnoKept kept;
  if (void (*giveBack)() = gGiveBack) giveBack();
  stopThenTakeBack(sig);
}

void onContinue(int) {
  const ErrnoKept kept;
  if (gAway) return;  // the stop handler takes the terminal back
  // Stopped by a signal no handler sees (SIGSTOP), or not stopped at all.
  bool (*takeBack)() = gTakeBack;
  if (takeBack != nullptr && !takeBack()) {
    stopThenTakeBack(SIGTTOU);  // continued in the background
    return;
  }
  gContinued = 1;
  poke();
}

// An alternate stack for the crash handlers has room for the emergency
// restore's few calls many times over.
constexpr std::size_t kCrashStackBytes = 64 * 1024;

// The size of an alternate stack: kCrashStackBytes, and at least what the
// system asks for.
std::size_t crashStackSize() {
  const long asked = ::sysconf(_SC_SIGSTKSZ);
  return asked > 0 ? std::max(kCrashStackBytes, static_cast<std::size_t>(asked)) : kCrashStackBytes;
}

// The calling thread has an alternate signal stack.
bool hasCrashStack() {
  stack_t now{};
  return ::sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE) == 0;
}

bool useCrashStack(void* memory, std::size_t size) {
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  return ::sigaltstack(&stack, nullptr) == 0;
}

// The program thread's, made once by install(), for the life of the process.
alignas(16) char gProgramCrashStack[kCrashStackBytes];

void onCrash(int sig) {
  runEmergencyRestore();
  // SA_RESETHAND has put the default action back; raise it again.
  ::raise(sig);
}

struct sigaction actionOf(void (*handler)(int), int flags, const sigset_t* mask = nullptr) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  if (mask != nullptr) {
    sa.sa_mask = *mask;
  } else {
    sigemptyset(&sa.sa_mask);
  }
  sa.sa_flags = flags;
  return sa;
}

void handle(int sig, void (*handler)(int), int flags, bool keepIgnored,
            const sigset_t* mask = nullptr) {
  struct sigaction old {};
  if (keepIgnored && ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  const struct sigaction sa = actionOf(handler, flags, mask);
  ::sigaction(sig, &sa, nullptr);
}

// A crash handler runs once (the default action is back for the signal it
// raises again), on the thread's alternate stack where it has one.
constexpr int kCrashFlags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;

// The signals besides the crash signals whose default action ends the
// process.
constexpr int kOtherEndingSignals[] = {SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                                       SIGPWR,  SIGSTKFLT, SIGXCPU, SIGSYS,    SIGTRAP};

// Sets a crash handler on sig unless its action was another than the
// default one (ignored since before the exec, or handled by something in
// the process before us): that one is put back. One call where it was the
// default, as at nearly every start.
void takeIfDefault(int sig, void (*handler)(int)) {
  const struct sigaction sa = actionOf(handler, kCrashFlags);
  struct sigaction old {};
  if (::sigaction(sig, &sa, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
    ::sigaction(sig, &old, nullptr);
  }
}

sigset_t jobControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&set, sig);
  return set;
}

}  // namespace

namespace signals {

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (::pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) gWake[0] = gWake[1] = -1;
  if (::pipe2(gStopPipe, O_NONBLOCK | O_CLOEXEC) != 0) gStopPipe[0] = gStopPipe[1] = -1;
  // No SA_RESTART: a blocking call returns EINTR and the caller looks at the flags.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) handle(sig, onStop, 0, true);
  handle(SIGWINCH, onResize, 0, false);
  // The job-control handlers never run inside one another. A call they
  // interrupt goes on as if nothing happened.
  const sigset_t jobSignals = jobControlSignals();
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) handle(sig, onJobStop, SA_RESTART, true, &jobSignals);
  handle(SIGCONT, onContinue, SA_RESTART, false, &jobSignals);
  if (!hasCrashStack()) (void)useCrashStack(gProgramCrashStack, sizeof gProgramCrashStack);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
    handle(sig, onCrash, kCrashFlags, false);
  }
  // Every other signal whose default action ends the process: the terminal
  // is given back first, then the signal ends the process as it would have.
  // One that something before us handles or ignores is left as it is.
  // Blocked meanwhile, so that none comes to our handler in the moment
  // before an action found in place is put back.
  sigset_t others;
  sigemptyset(&others);
  for (int sig : kOtherEndingSignals) sigaddset(&others, sig);
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, &others, &mask);
  for (int sig : kOtherEndingSignals) takeIfDefault(sig, onCrash);
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // Past the file size limit (ulimit -f) a write then fails with EFBIG, a
  // full disk to the file channels, instead of the process being killed
  // halfway through a record.
  ::signal(SIGXFSZ, SIG_IGN);
  std::atexit(runEmergencyRestore);
}

bool stopRequested() {
  return gStop != 0;
}

bool takeResize() {
  if (!gResize) return false;
  gResize = 0;
  return true;
}

bool takeContinued() {
  if (!gContinued) return false;
  gContinued = 0;
  return true;
}

int wakeFd() {
  return gWake[0];
}

int stopFd() {
  return gStopPipe[0];
}

void drainWake() {
  if (gWake[0] < 0) return;
  char buf[64];
  while (::read(gWake[0], buf, sizeof buf) > 0) {
  }
}

void setEmergencyRestore(void (*restore)()) {
  gEmergencyRestore = restore;
}

void setTerminalHooks(void (*giveBack)(), bool (*takeBack)()) {
  gGiveBack = giveBack;
  gTakeBack = takeBack;
}

CrashStack::CrashStack() {
  if (hasCrashStack()) return;
  const std::size_t size = crashStackSize();
  void* memory =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  if (!useCrashStack(memory, size)) {
    ::munmap(memory, size);
    return;
  }
  memory_ = memory;
  size_ = size;
}

CrashStack::~CrashStack() {
  if (memory_ == nullptr) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(memory_, size_);
}

JobControlBlocked::JobControlBlocked() {
  const sigset_t jobSignals = jobControlSignals();
  ::pthread_sigmask(SIG_BLOCK, &jobSignals, &before_);
}

JobControlBlocked::~JobControlBlocked() {
  ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace signals

}  // namespace crform::platform
