#include "platform/terminal/terminal_session.hpp"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/signals/handler_bytes.hpp"
#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"

namespace crform::platform {
namespace {

// What the signal handlers and the exit hook need, kept in plain static
// storage so that a handler can use it: the descriptor, the settings to put
// back and those to take again, the restore and start sequences. Only the
// session that has changed the settings is armed.
struct Emergency {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  termios saved{};
  termios taken{};
  HandlerBytes restore;
  HandlerBytes resume;
};
Emergency gEmergency;

// How long the handlers wait, at most, for a full terminal to take the
// restore or start sequence: the settings matter more.
constexpr int kHandlerStallMs = 200;
// How long the end waits for the restore bytes. After a stop request a full
// terminal is given up at once.
constexpr int kRestoreStallMs = 1000;

// Async-signal-safe: writeAll(), tcflush(), tcsetattr() and plain memory
// only. A terminal that takes nothing for kHandlerStallMs (its reader has
// stopped, a screenful is queued) has what is queued dropped, the rest of
// a frame the process will never finish, so that the restore bytes still
// reach it whole: without them the cursor would stay hidden and the key
// mode on. The queued bytes may end inside an escape sequence; the restore
// begins with ESC, which ends it.
void emergencyRestore() {
  if (!gEmergency.armed) return;
  gEmergency.armed = 0;
  const ErrnoKept kept;
  const std::string_view bytes = gEmergency.restore.view();
  if (!writeAll(gEmergency.fd, bytes, kHandlerStallMs).complete) {
    ::tcflush(gEmergency.fd, TCOFLUSH);
    writeAll(gEmergency.fd, bytes, kHandlerStallMs);
  }
  ::tcsetattr(gEmergency.fd, TCSANOW, &gEmergency.saved);
}

// False only when the process is known to be in the background of the
// terminal it controls; a terminal that is not the controlling one counts
// as the foreground's.
bool inForeground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

// Before a stop for job control (in the handler): the terminal as it was
// found. A background process leaves the terminal to the shell.
void giveBackForStop() {
  if (!gEmergency.armed || !inForeground(gEmergency.fd)) return;
  writeAll(gEmergency.fd, gEmergency.restore.view(), kHandlerStallMs);
  ::tcsetattr(gEmergency.fd, TCSANOW, &gEmergency.saved);
}

// Once the process goes on (in the handler): our settings again, and the
// start sequence. Also after a SIGSTOP, which gave nothing back: the shell
// has put its own settings back meanwhile, and what ran in between may have
// switched off what the start sequence switches on. False in the
// background.
bool takeBackAfterStop() {
  if (!gEmergency.armed) return true;
  if (!inForeground(gEmergency.fd)) return false;
  ::tcsetattr(gEmergency.fd, TCSANOW, &gEmergency.taken);
  writeAll(gEmergency.fd, gEmergency.resume.view(), kHandlerStallMs);
  return true;
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::openControlling() {
  // Non-blocking, on an open file of our own (the shell's stays as it is):
  // a terminal that takes no more bytes is waited on with poll(), which a
  // stop request ends, instead of in a write() that nothing ends.
  constexpr int kFlags = O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open("/dev/tty", kFlags);
  if (fd < 0) {
    for (int candidate : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
      if (::isatty(candidate) != 1) continue;
      const std::string path = "/proc/self/fd/" + std::to_string(candidate);
      fd = ::open(path.c_str(), kFlags);
      // Without /proc: the stream's own open file, left blocking.
      if (fd < 0) fd = ::fcntl(candidate, F_DUPFD_CLOEXEC, 3);
      break;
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
  // moment from here on gives the terminal back; a stop for job control
  // during the change takes the wanted settings again when it goes on.
  signals::setEmergencyRestore(emergencyRestore);
  signals::setTerminalHooks(giveBackForStop, takeBackAfterStop);
  gEmergency.fd = fd_;
  gEmergency.saved = saved_;
  gEmergency.taken = wanted;
  gEmergency.resume.keep(resume_);
  gEmergency.armed = 1;
  // Started in the background, the change waits stopped (SIGTTOU) until the
  // process is in the foreground; the handler's interruption is retried.
  int result;
  while ((result = ::tcsetattr(fd_, TCSANOW, &wanted)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    gEmergency.armed = 0;
    return false;
  }
  changed_ = true;
  return true;
}

void TerminalSession::setRestoreSequence(std::string_view bytes) {
  gEmergency.restore.keep(bytes);
}

void TerminalSession::setResumeSequence(std::string_view bytes) {
  resume_ = bytes;
  gEmergency.resume.keep(bytes);
}

void TerminalSession::restore() {
  if (!changed_) return;
  changed_ = false;
  gEmergency.armed = 0;
  // Output that a stop request cut off will never be read: dropping it makes
  // room for the restore bytes.
  if (stalled_) ::tcflush(fd_, TCOFLUSH);
  if (!gone_) writeAll(fd_, gEmergency.restore.view(), kRestoreStallMs);
  // At once, not after the output has drained: a terminal that takes no
  // bytes must not hold up the end. A hung-up terminal refuses; no harm.
  while (::tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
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

TerminalLine::Read TerminalSession::read(std::string& into) {
  char buf[4096];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
    return Read::bytes;
  }
  // Hung up (EIO) or closed.
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) return Read::ended;
  return Read::nothing;
}

void TerminalSession::discardInput() {
  ::tcflush(fd_, TCIFLUSH);
}

WriteResult TerminalSession::write(std::string_view bytes, WriteLimits limits) {
  if (gone_) return {.complete = false};  // dropped
  // A terminal that takes nothing for a while (flow control, a reader that
  // pauses) is waited for as long as it takes, or the limits allow; a stop
  // request ends the wait.
  const WriteResult result = writeAll(fd_, bytes, limits);
  if (result.complete) return result;
  if (signals::stopRequested()) {
    stalled_ = true;  // the rest is dropped; the end comes next
  } else {
    gone_ = true;
  }
  return result;
}

}  // namespace crform::platform
