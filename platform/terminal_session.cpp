#include "platform/terminal_session.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/signals.hpp"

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

std::string_view restoreBytes() {
  return {gEmergency.bytes, static_cast<std::size_t>(gEmergency.length)};
}

// Async-signal-safe: writeAll(), tcsetattr() and plain memory only.
void emergencyRestore() {
  if (!gEmergency.armed) return;
  gEmergency.armed = 0;
  const int saved = errno;
  // No waiting on a terminal that takes nothing: the settings matter more.
  writeAll(gEmergency.fd, restoreBytes(), 0);
  ::tcsetattr(gEmergency.fd, TCSANOW, &gEmergency.saved);
  errno = saved;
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
  signals::setEmergencyRestore(emergencyRestore);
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
    writeAll(fd_, restoreBytes(), 0);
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
  if (gone_) return;
  if (!writeAll(fd_, bytes).complete) gone_ = true;
}

}  // namespace crform::platform
