#include "platform/terminal_session.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace crform::platform {
namespace {

// What the crash handler and the exit hook need, kept in plain static storage
// so that a signal handler can use it: the descriptor, the settings to put
// back and the restore bytes. Only the session that is in raw mode is armed.
struct Emergency {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  termios saved{};
  char bytes[256] = {};
  volatile sig_atomic_t length = 0;
};
Emergency gEmergency;

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: write(), tcsetattr() and plain memory only.
void emergencyRestore() {
  if (!gEmergency.armed) return;
  gEmergency.armed = 0;
  const int saved = errno;
  writeAll(gEmergency.fd, gEmergency.bytes, static_cast<std::size_t>(gEmergency.length));
  ::tcsetattr(gEmergency.fd, TCSANOW, &gEmergency.saved);
  errno = saved;
}

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gResize = 0;
int gWake[2] = {-1, -1};

void poke() {
  if (gWake[1] < 0) return;
  const int saved = errno;
  const char byte = 1;
  (void)!::write(gWake[1], &byte, 1);  // a full pipe already wakes the reader
  errno = saved;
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
  emergencyRestore();
  // SA_RESETHAND has put the default action back; raise it again.
  ::raise(sig);
}

void handle(int sig, void (*handler)(int), int flags, bool keepIgnored) {
  struct sigaction old {};
  if (keepIgnored && ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::openControlling() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    for (int candidate : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
      if (::isatty(candidate) == 1) {
        fd = ::fcntl(candidate, F_DUPFD_CLOEXEC, 3);
        break;
      }
    }
  }
  if (fd < 0) return nullptr;
  return std::make_unique<TerminalSession>(fd, true);
}

TerminalSession::TerminalSession(int fd, bool ownsFd) : fd_(fd), ownsFd_(ownsFd) {}

TerminalSession::~TerminalSession() {
  restore();
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

bool TerminalSession::enterRawMode() {
  if (changed_) return true;
  if (::tcgetattr(fd_, &saved_) != 0) return false;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        INPCK | IGNPAR);
  // A line BREAK (the Linux console's Ctrl-Pause, a serial line's break)
  // reads as 0xFF 0x00 0x00, which the key decoder turns into Ctrl-Break; a
  // real 0xFF byte then reads as 0xFF 0xFF.
  raw.c_iflag |= PARMRK;
  raw.c_oflag |= OPOST | ONLCR;
  raw.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONOCR | ONLRET);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return changeSettings(raw);
}

bool TerminalSession::enterDisplayMode() {
  if (changed_) return true;
  if (::tcgetattr(fd_, &saved_) != 0) return false;
  termios display = saved_;
  display.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  display.c_cc[VSUSP] = static_cast<cc_t>(_POSIX_VDISABLE);
  return changeSettings(display);
}

bool TerminalSession::changeSettings(const termios& wanted) {
  // Arm the emergency restore before the change, so that a crash at any
  // moment from here on gives the terminal back.
  gEmergency.fd = fd_;
  gEmergency.saved = saved_;
  gEmergency.armed = 1;
  if (::tcsetattr(fd_, TCSANOW, &wanted) != 0) {
    gEmergency.armed = 0;
    return false;
  }
  changed_ = true;
  return true;
}

void TerminalSession::setRestoreSequence(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), sizeof gEmergency.bytes - 1);
  gEmergency.length = 0;
  std::memcpy(gEmergency.bytes, bytes.data(), n);
  gEmergency.length = static_cast<sig_atomic_t>(n);
}

void TerminalSession::restore() {
  if (!changed_) return;
  changed_ = false;
  gEmergency.armed = 0;
  if (!gone_) {
    writeAll(fd_, gEmergency.bytes, static_cast<std::size_t>(gEmergency.length));
    // A signal during the drain interrupts it; the settings must still go back.
    while (::tcsetattr(fd_, TCSADRAIN, &saved_) != 0 && errno == EINTR) {
    }
  }
}

std::uint8_t TerminalSession::eraseByte() const {
  const cc_t erase = saved_.c_cc[VERASE];
  if (erase == 0 || erase == static_cast<cc_t>(_POSIX_VDISABLE)) return 0x7F;
  return static_cast<std::uint8_t>(erase);
}

TerminalSize TerminalSession::size() const {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_row, ws.ws_col};
}

void TerminalSession::write(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0 && !gone_) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A terminal descriptor that is non-blocking: wait for room, not spin.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 5000) > 0) continue;
      gone_ = true;
      return;
    }
    if (n <= 0) {
      gone_ = true;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

namespace signals {

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (::pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) gWake[0] = gWake[1] = -1;
  // No SA_RESTART: a blocking call returns EINTR and the caller looks at the flags.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) handle(sig, onStop, 0, true);
  handle(SIGWINCH, onResize, 0, false);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
    handle(sig, onCrash, SA_RESETHAND | SA_NODEFER, false);
  }
  ::signal(SIGPIPE, SIG_IGN);
  // exit() from anywhere still gives the terminal back.
  std::atexit(emergencyRestore);
}

bool stopRequested() {
  return gStop != 0;
}

bool takeResize() {
  if (!gResize) return false;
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

}  // namespace signals

}  // namespace crform::platform
