#include "platform/door/door_line.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/signals.hpp"

namespace crform::platform::door {
namespace {

// How long the end waits, at most, for a caller to take the restore bytes.
// After a stop request that cut output off it is not waited for at all.
constexpr int kRestoreStallMs = 1000;

// The restore bytes for a crash (SIGSEGV, SIGABRT, SIGQUIT...) on a caller's
// socket, where the handler finds them: plain static storage, sent with one
// non-blocking send(), which is async-signal-safe. On a terminal the
// session keeps its own; pipes get none (a write to a blocking pipe could
// hold the crash up).
struct CrashRestore {
  static constexpr std::size_t kCapacity = 255;
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  char bytes[kCapacity] = {};
  volatile sig_atomic_t length = 0;
};
CrashRestore gCrashRestore;

void crashRestore() {
  if (!gCrashRestore.armed) return;
  gCrashRestore.armed = 0;
  const int saved = errno;
  (void)::send(gCrashRestore.fd, gCrashRestore.bytes,
               static_cast<std::size_t>(gCrashRestore.length), MSG_DONTWAIT | MSG_NOSIGNAL);
  errno = saved;
}

void keepCrashRestore(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), CrashRestore::kCapacity);
  gCrashRestore.length = 0;  // a handler that comes meanwhile sends nothing
  std::copy_n(bytes.data(), n, gCrashRestore.bytes);
  gCrashRestore.length = static_cast<sig_atomic_t>(n);
}

// True when a send to fd would not block, or would fail at once.
bool takesBytes(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0;
}

// writeAll's rules (signals.hpp) for a socket: every byte, a full socket
// waited on for up to stallMs each time it stalls (kNoStallLimit: until a
// stop request) and never past untilMs (-1: no such time), given up at once
// after a stop request when it has no room. MSG_DONTWAIT instead of
// O_NONBLOCK: the open file is the BBS's too.
WriteResult sendAll(int fd, std::string_view bytes, int stallMs, std::int64_t untilMs = -1) {
  WriteResult result;
  std::int64_t giveUpAt = -1;
  const auto failed = [&](int error) {
    result.complete = false;
    result.error = error;
    return result;
  };
  while (result.written < bytes.size()) {
    if (signals::stopRequested() && !takesBytes(fd)) return failed(EINTR);
    const ssize_t n = ::send(fd, bytes.data() + result.written, bytes.size() - result.written,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      result.written += static_cast<std::size_t>(n);
      giveUpAt = -1;
      continue;
    }
    const int error = n < 0 ? errno : 0;
    if (error == EINTR) continue;
    if ((error != EAGAIN && error != EWOULDBLOCK) || stallMs == 0) return failed(error);
    int timeoutMs = -1;
    if (stallMs > 0 || untilMs >= 0) {
      const std::int64_t now = monotonicMs();
      if (giveUpAt < 0) {
        giveUpAt = stallMs > 0 ? now + stallMs : untilMs;
        if (untilMs >= 0) giveUpAt = std::min(giveUpAt, untilMs);
      }
      if (now >= giveUpAt) return failed(EAGAIN);
      timeoutMs = static_cast<int>(std::min<std::int64_t>(giveUpAt - now, INT_MAX));
    }
    const int stop = signals::stopFd();
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, stop < 0 ? 1 : 2, timeoutMs) < 0 && errno != EINTR) return failed(errno);
  }
  return result;
}

// Input waits on fd: a look, which leaves the signals' wake pipe alone.
bool hasInput(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

bool isSocket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A second open file of standard stream fd (a terminal or a pipe),
// non-blocking and closed on exec, so that the stream's own open file keeps
// its mode; -1 where there is none to be had (a socket, a regular file).
int reopenNonBlocking(int fd, int access) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// Both descriptors are the same terminal.
bool sameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// A data byte 0xFF as the key decoder reads it from a raw terminal.
void appendMarked(std::string& into, std::string_view data) {
  for (const char c : data) {
    into += c;
    if (static_cast<unsigned char>(c) == 0xFF) into += '\xFF';
  }
}

constexpr std::string_view kBreakMark{"\xFF\x00\x00", 3};

}  // namespace

OpenedLine DoorLine::onSocket(int fd, bool telnet) {
  const std::string named = "descriptor " + std::to_string(fd);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {nullptr, named + " is not open"};
  if (!S_ISSOCK(st.st_mode)) return {nullptr, named + " is not a socket"};
  // A caller is a connection: a listening socket or a datagram socket
  // handed over by mistake would end the door at once, silently.
  int type = 0, listening = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type != SOCK_STREAM)
    return {nullptr, named + " is not a stream socket"};
  length = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0)
    return {nullptr, named + " is a listening socket, not a caller's connection"};
  // A socket on a standard stream's number moves above them, and the
  // stream gets /dev/null: standard error is silenced for the whole run,
  // and nothing written to a standard stream ever reaches the caller.
  if (fd <= STDERR_FILENO) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return {nullptr, named + ": " + std::strerror(errno)};
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, fd);
      ::close(null);
    }
    fd = moved;
  }
  std::unique_ptr<DoorLine> line(new DoorLine());
  line->inFd_ = line->outFd_ = fd;
  line->inIsSocket_ = line->outIsSocket_ = true;
  line->callerSocket_ = true;
  line->ownsIn_ = true;
  // The door's children (none today) never inherit the caller.
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  if (telnet) line->telnet_.emplace();
  return {std::move(line), {}};
}

OpenedLine DoorLine::onStandardStreams() {
  std::unique_ptr<DoorLine> line(new DoorLine());
  line->inFd_ = STDIN_FILENO;
  line->outFd_ = STDOUT_FILENO;
  if (::isatty(STDIN_FILENO) == 1) {
    int fd = reopenNonBlocking(STDIN_FILENO, O_RDWR);
    // Without /proc: the stream's own open file, left blocking.
    if (fd < 0) fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return {nullptr, "standard input: " + std::string(std::strerror(errno))};
    line->session_ = std::make_unique<TerminalSession>(fd, true);
    line->inFd_ = fd;
    if (sameTerminal(STDIN_FILENO, STDOUT_FILENO)) {
      line->outFd_ = fd;
      line->sessionWrites_ = true;
    }
  } else {
    line->inIsSocket_ = isSocket(STDIN_FILENO);
  }
  if (!line->sessionWrites_) {
    line->outIsSocket_ = isSocket(STDOUT_FILENO);
    struct stat st {};
    const bool reopenable =
        ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
    const int fd = reopenable ? reopenNonBlocking(STDOUT_FILENO, O_WRONLY) : -1;
    if (fd >= 0) {
      line->outFd_ = fd;
      line->ownsOut_ = true;
    }
  }
  return {std::move(line), {}};
}

DoorLine::~DoorLine() {
  restore();
  session_.reset();
  if (ownsOut_ && outFd_ >= 0 && outFd_ != inFd_) ::close(outFd_);
  if (ownsIn_ && inFd_ >= 0) ::close(inFd_);
}

void DoorLine::start() {
  if (started_) return;
  started_ = true;
  if (session_) (void)session_->enterRawMode();
  if (outIsSocket_ && !sessionWrites_) {
    gCrashRestore.fd = outFd_;
    keepForCrash();
    signals::setEmergencyRestore(crashRestore);
    gCrashRestore.armed = 1;
  }
  if (telnet_) send(telnet_->opening(), kNoStallLimit);
}

void DoorLine::restore() {
  if (!started_ || restored_) return;
  restored_ = true;
  gCrashRestore.armed = 0;
  if (sessionWrites_) {
    session_->restore();
    return;
  }
  if (!gone_ && !stalled_ && !restore_.empty())
    send(telnet_ ? telnet_->encode(restore_) : restore_, kRestoreStallMs);
  if (session_) session_->restore();
}

std::optional<TerminalSize> DoorLine::reportedSize() const {
  if (windowSize_) return windowSize_;
  if (session_) {
    const TerminalSize size = session_->size();
    if (size.rows > 0 && size.columns > 0) return size;
  }
  return std::nullopt;
}

bool DoorLine::stalled() const {
  return stalled_;
}

bool DoorLine::gone() const {
  return gone_ || (sessionWrites_ && session_->gone());
}

void DoorLine::setWriteLimits(std::int64_t untilMs, int stallMs) {
  writeUntilMs_ = untilMs;
  writeStallMs_ = stallMs;
}

void DoorLine::send(std::string_view bytes, int stallMs) {
  if (gone_ || bytes.empty()) return;
  // A write without a limit of its own waits as long as the door's limits
  // allow.
  int stall = stallMs;
  std::int64_t until = -1;
  if (stallMs == kNoStallLimit) {
    stall = writeStallMs_;
    until = writeUntilMs_;
  }
  // A descriptor that cannot wait to a moment waits for the time left to it.
  const auto stallUntil = [&] {
    if (until < 0) return stall;
    const auto left = static_cast<int>(
        std::clamp<std::int64_t>(until - monotonicMs(), 1, std::numeric_limits<int>::max()));
    return stall == kNoStallLimit ? left : std::min(stall, left);
  };
  if (sessionWrites_) {
    session_->write(bytes, stallUntil());
    return;
  }
  WriteResult result;
  if (outIsSocket_) {
    result = sendAll(outFd_, bytes, stall, until);
  } else {
    result = writeAll(outFd_, bytes, stallUntil());
  }
  if (result.complete) return;
  if (signals::stopRequested()) {
    stalled_ = true;  // the rest is dropped; the end comes next
  } else if (stallMs == kNoStallLimit) {
    gone_ = true;
  }
}

void DoorLine::write(std::string_view bytes) {
  if (telnet_) {
    send(telnet_->encode(bytes), kNoStallLimit);
  } else {
    send(bytes, kNoStallLimit);
  }
}

TerminalLine::Read DoorLine::readRaw(std::string& raw) {
  if (sessionWrites_ || (session_ && inFd_ == session_->fd())) return session_->read(raw);
  char buf[4096];
  const ssize_t n =
      inIsSocket_ ? ::recv(inFd_, buf, sizeof buf, MSG_DONTWAIT) : ::read(inFd_, buf, sizeof buf);
  if (n > 0) {
    raw.append(buf, static_cast<std::size_t>(n));
    return Read::bytes;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Read::nothing;
  // The caller hung up (EOF, ECONNRESET) or the input failed.
  if (callerSocket_) gone_ = true;
  return Read::ended;
}

void DoorLine::take(std::string_view raw, std::string& into) {
  if (!telnet_) {
    // A terminal in raw mode has marked its bytes itself.
    if (session_) {
      into.append(raw);
    } else {
      appendMarked(into, raw);
    }
    return;
  }
  const TelnetInput in = telnet_->receive(raw);
  if (!in.answers.empty()) send(in.answers, kNoStallLimit);
  if (in.windowSize && in.windowSize->rows > 0 && in.windowSize->columns > 0)
    windowSize_ = TerminalSize{in.windowSize->rows, in.windowSize->columns};
  std::size_t from = 0;
  for (const std::size_t at : in.breaks) {
    appendMarked(into, std::string_view(in.data).substr(from, at - from));
    into += kBreakMark;
    from = at;
  }
  appendMarked(into, std::string_view(in.data).substr(from));
}

TerminalLine::Read DoorLine::read(std::string& into) {
  std::string raw;
  const Read read = readRaw(raw);
  if (read != Read::bytes) return read;
  const std::size_t before = into.size();
  take(raw, into);
  return into.size() > before ? Read::bytes : Read::nothing;
}

void DoorLine::discardInput() {
  if (session_ && inFd_ == session_->fd()) {
    session_->discardInput();
    return;
  }
  // What has arrived is read and dropped; telnet's negotiation in it is
  // still answered and its window size kept.
  for (int i = 0; i < 64 && hasInput(inFd_); ++i) {
    std::string dropped;
    if (read(dropped) == Read::ended) return;
  }
}

std::uint8_t DoorLine::eraseByte() const {
  return session_ ? session_->eraseByte() : 0x7F;
}

// The restore bytes where a crash handler on the socket finds them, as they
// go on the wire.
void DoorLine::keepForCrash() const {
  keepCrashRestore(telnet_ ? telnet_->encode(restore_) : restore_);
}

void DoorLine::setRestoreSequence(std::string_view bytes) {
  restore_ = bytes;
  if (outIsSocket_ && !sessionWrites_) keepForCrash();
  // Kept where the crash and stop handlers find it, where they write to the
  // caller: a terminal that is both standard input and output.
  if (sessionWrites_) session_->setRestoreSequence(bytes);
}

void DoorLine::setResumeSequence(std::string_view bytes) {
  if (sessionWrites_) session_->setResumeSequence(bytes);
}

}  // namespace crform::platform::door
