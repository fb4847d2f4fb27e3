/*
 * Turns signals into flags plus a byte in a wake pipe, so that ordinary code can react outside the
 * handler. waitReadable polls that pipe beside its own descriptor, empties it and leaves the flags
 * for stopRequested and takeResize. Crash signals take another path: they run the registered
 * restore function at once, as exit() does. Until install() has made the pipe, waits watch their
 * own descriptor alone.
 */
#include "platform/signals.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace crform::platform {
namespace {

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gResize = 0;
int gWake[2] = {-1, -1};
void (*volatile gEmergencyRestore)() = nullptr;

// Keeps errno as it was across a handler or a call that promises so.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_;
};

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
  poke();
}

void onResize(int) {
  gResize = 1;
  poke();
}

void onCrash(int sig) {
  runEmergencyRestore();
  // SA_RESETHAND has put the default action back; raise it again.
  ::raise(sig);
}

void handle(int sig, void (*handler)(int), int flags, bool keepIgnored) {
  struct sigaction old {};
  // Passing no new action only queries the current one, so a signal ignored at start stays
  // ignored.
  if (keepIgnored && ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

constexpr short kHangUp = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

namespace signals {

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Non-blocking at both ends: a handler never blocks on a full pipe, and drainWake's loop ends
  // once the pipe is empty. At -1, poke and drainWake do nothing.
  if (::pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) gWake[0] = gWake[1] = -1;
  // No SA_RESTART: a blocking call returns EINTR and the caller looks at the flags.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) handle(sig, onStop, 0, true);
  handle(SIGWINCH, onResize, 0, false);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
    // SA_NODEFER leaves the signal unblocked in its handler, so the raise there takes effect at
    // once.
    handle(sig, onCrash, SA_RESETHAND | SA_NODEFER, false);
  }
  ::signal(SIGPIPE, SIG_IGN);
  std::atexit(runEmergencyRestore);
}

bool stopRequested() {
  return gStop != 0;
}

bool takeResize() {
  if (!gResize) return false;
  // Several resizes before this call count as one; a later one sets the flag again.
  gResize = 0;
  return true;
}

int wakeFd() {
  return gWake[0];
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

}  // namespace signals

WriteResult writeAll(int fd, std::string_view bytes, int stallMs) {
  const ErrnoKept kept;
  WriteResult result;
  while (result.written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + result.written, bytes.size() - result.written);
    if (n > 0) {
      result.written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int error = n < 0 ? errno : 0;  // 0: the descriptor took nothing
    // With 10 bytes, 4 taken and no room within stallMs, the result is written 4, complete false,
    // error EAGAIN. The limit starts afresh at each stall, so it doesn't bound the whole call.
    if ((error == EAGAIN || error == EWOULDBLOCK) && stallMs > 0) {
      // A non-blocking descriptor that is full: wait for room, not spin.
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, stallMs);
      if (ready > 0) continue;
      error = ready < 0 ? errno : EAGAIN;
    }
    result.complete = false;
    result.error = error;
    return result;
  }
  return result;
}

Readiness waitReadable(int fd, int timeoutMs, Watch watch) {
  const int wake = signals::wakeFd();
  // With no events requested, poll() still reports hang-ups and errors.
  pollfd fds[2] = {{fd, static_cast<short>(watch == Watch::input ? POLLIN : 0), 0},
                   {wake, POLLIN, 0}};
  const int ready = ::poll(fds, wake < 0 ? 1 : 2, timeoutMs);
  Readiness seen;
  if (ready < 0) {
    seen.signalled = errno == EINTR;
  } else if (ready > 0) {
    seen.readable = (fds[0].revents & POLLIN) != 0;
    seen.hungUp = (fds[0].revents & kHangUp) != 0;
    seen.signalled = wake >= 0 && (fds[1].revents & POLLIN) != 0;
  }
  // A byte left in the pipe would end the next wait at once.
  if (seen.signalled) signals::drainWake();
  return seen;
}

}  // namespace crform::platform
