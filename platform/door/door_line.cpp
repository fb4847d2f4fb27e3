#include "platform/door/door_line.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"

namespace crform::platform::door {
namespace {

// How long the end waits, at most, for a caller to take the restore bytes.
// After a stop request that cut output off it is not waited for at all.
constexpr int kRestoreStallMs = 1000;

// Input (or a hang-up) waits on fd within timeoutMs (0: a look). Only a
// stop request ends the wait early: the signals' wake pipe is left alone,
// for the key source's own wait to see.
bool hasInput(int fd, std::int64_t timeoutMs = 0) {
  pollfd p[2] = {{fd, POLLIN, 0}, {signals::stopFd(), POLLIN, 0}};
  const nfds_t count = p[1].fd < 0 ? 1 : 2;
  return ::poll(p, count, static_cast<int>(timeoutMs)) > 0 && p[0].revents != 0;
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

// A stream socket that no caller was ever connected to: it has no peer,
// and no error left by a connection that ended (a caller who reset before
// the door started is a caller who has gone, and the door ends as for any
// hang-up).
bool neverConnected(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 || errno != ENOTCONN)
    return false;
  int error = 0;
  length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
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

DoorLine::DoorLine(std::unique_ptr<LineTransport> transport) : transport_(std::move(transport)) {}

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
  if (neverConnected(fd))
    return {nullptr, named + " is a socket that is not connected to a caller"};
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
  // The door's children (none today) never inherit the caller.
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  std::unique_ptr<DoorLine> line(new DoorLine(std::make_unique<SocketTransport>(fd)));
  if (telnet) line->telnet_.emplace();
  return {std::move(line), {}};
}

OpenedLine DoorLine::onStandardStreams() {
  std::unique_ptr<TerminalSession> session;
  int in = STDIN_FILENO;
  if (::isatty(STDIN_FILENO) == 1) {
    int fd = reopenNonBlocking(STDIN_FILENO, O_RDWR);
    // Without /proc: the stream's own open file, left blocking.
    if (fd < 0) fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return {nullptr, "standard input: " + std::string(std::strerror(errno))};
    session = std::make_unique<TerminalSession>(fd, true);
    // One terminal both ways: the session carries the output too, its
    // writes, its restore and its emergency restore.
    if (sameTerminal(STDIN_FILENO, STDOUT_FILENO)) {
      return {std::unique_ptr<DoorLine>(
                  new DoorLine(std::make_unique<TerminalTransport>(std::move(session)))),
              {}};
    }
    in = fd;
  }
  struct stat st {};
  const bool reopenable =
      ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
  const int reopened = reopenable ? reopenNonBlocking(STDOUT_FILENO, O_WRONLY) : -1;
  const int out = reopened >= 0 ? reopened : STDOUT_FILENO;
  return {std::unique_ptr<DoorLine>(new DoorLine(
              std::make_unique<StreamTransport>(in, out, reopened >= 0, std::move(session)))),
          {}};
}

DoorLine::~DoorLine() {
  restore();
  transport_.reset();
}

void DoorLine::start() {
  if (started_) return;
  started_ = true;
  transport_->start();
  if (telnet_) send(telnet_->opening());
}

void DoorLine::restore() {
  if (!started_ || restored_) return;
  restored_ = true;
  transport_->restore(onWire(restore_), !gone_ && !stalled_ && !restore_.empty(), kRestoreStallMs);
}

std::optional<TerminalSize> DoorLine::reportedSize() const {
  if (windowSize_) return windowSize_;
  return transport_->windowSize();
}

bool DoorLine::gone() const {
  return gone_ || transport_->gone();
}

int DoorLine::inputFd() const {
  return transport_->inputFd();
}

void DoorLine::setWriteLimits(std::int64_t untilMs, int stallMs) {
  writeUntilMs_ = untilMs;
  writeStallMs_ = stallMs;
}

void DoorLine::send(std::string_view bytes) {
  if (gone() || bytes.empty()) return;
  if (transport_->write(bytes, WriteLimits{writeStallMs_, writeUntilMs_}).complete) return;
  if (signals::stopRequested()) {
    stalled_ = true;  // the rest is dropped; the end comes next
  } else {
    gone_ = true;
  }
}

std::string DoorLine::onWire(std::string_view bytes) const {
  return telnet_ ? telnet_->encode(bytes) : std::string(bytes);
}

void DoorLine::write(std::string_view bytes) {
  if (telnet_) {
    send(telnet_->encode(bytes));
  } else {
    send(bytes);
  }
}

void DoorLine::take(std::string_view raw, std::string& into, std::int64_t nowMs) {
  if (!telnet_) {
    // A terminal in raw mode has marked its bytes itself.
    if (transport_->marksInput()) {
      into.append(raw);
    } else {
      appendMarked(into, raw);
    }
    return;
  }
  const TelnetInput in = telnet_->receive(raw, nowMs);
  if (!in.answers.empty()) send(in.answers);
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

TerminalLine::Read DoorLine::readArrived(std::string& into) {
  std::string raw;
  const Read read = transport_->read(raw);
  if (read == Read::ended && transport_->hungUp()) gone_ = true;
  if (read == Read::bytes) take(raw, into, monotonicMs());
  return read;
}

TerminalLine::Read DoorLine::read(std::string& into) {
  const std::size_t before = into.size();
  const Read read = readArrived(into);
  if (read == Read::bytes) awaitSubnegotiation(into);
  if (read == Read::ended) return read;
  return into.size() > before ? Read::bytes : Read::nothing;
}

void DoorLine::awaitSubnegotiation(std::string& into) {
  if (!telnet_ || !telnet_->deadline()) return;
  // One gap at most, however the rest trickles in: a subnegotiation still
  // open then is left to the filter's own count of time at the next read.
  const std::int64_t until = *telnet_->deadline();
  for (;;) {
    if (!telnet_->deadline() || signals::stopRequested()) return;
    const std::int64_t now = monotonicMs();
    if (now >= until) {
      telnet_->tick(now);
      return;
    }
    if (hasInput(inputFd(), until - now) && readArrived(into) == Read::ended) return;
  }
}

void DoorLine::discardInput() {
  if (transport_->dropInput()) return;
  // What has arrived is read and dropped; telnet's negotiation in it is
  // still answered and its window size kept.
  for (int i = 0; i < 64 && hasInput(inputFd()); ++i) {
    std::string dropped;
    if (read(dropped) == Read::ended) return;
  }
}

std::uint8_t DoorLine::eraseByte() const {
  return transport_->eraseByte();
}

void DoorLine::setRestoreSequence(std::string_view bytes) {
  restore_ = bytes;
  // Kept where the crash and stop handlers find it, as it goes on the wire.
  transport_->keepRestore(onWire(restore_));
}

void DoorLine::setResumeSequence(std::string_view bytes) {
  transport_->keepResume(bytes);
}

}  // namespace crform::platform::door
