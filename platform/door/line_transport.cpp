#include "platform/door/line_transport.hpp"

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/signals/handler_bytes.hpp"
#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"

namespace crform::platform::door {
namespace {

// The restore bytes for a crash (SIGSEGV, SIGABRT, SIGQUIT...) on a caller's
// socket, where the handler finds them: plain static storage, sent with one
// non-blocking send(), which is async-signal-safe.
struct CrashRestore {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  HandlerBytes bytes;
};
CrashRestore gCrashRestore;

void crashRestore() {
  if (!gCrashRestore.armed) return;
  gCrashRestore.armed = 0;
  const ErrnoKept kept;
  const std::string_view bytes = gCrashRestore.bytes.view();
  (void)::send(gCrashRestore.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool isSocket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// The socket is shut for reading and writing both.
bool shutBothWays(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

// The terminal's window size, when it tells one.
std::optional<TerminalSize> told(const TerminalSession& session) {
  const TerminalSize size = session.size();
  if (size.rows > 0 && size.columns > 0) return size;
  return std::nullopt;
}

}  // namespace

StreamTransport::StreamTransport(int in, int out, bool ownsOut,
                                 std::unique_ptr<TerminalSession> session)
    : in_(in),
      out_(out),
      inIsSocket_(session == nullptr && isSocket(in)),
      outIsSocket_(isSocket(out)),
      ownsOut_(ownsOut),
      session_(std::move(session)) {}

StreamTransport::StreamTransport(int socket)
    : in_(socket), out_(socket), inIsSocket_(true), outIsSocket_(true), ownsIn_(true) {}

StreamTransport::~StreamTransport() {
  session_.reset();
  if (ownsOut_ && out_ >= 0 && out_ != in_) ::close(out_);
  if (ownsIn_ && in_ >= 0) ::close(in_);
}

void StreamTransport::start() {
  if (session_) (void)session_->enterRawMode();
  if (outIsSocket_) {
    gCrashRestore.fd = out_;
    signals::setEmergencyRestore(crashRestore);
    gCrashRestore.armed = 1;
  }
}

TerminalLine::Read StreamTransport::read(std::string& raw) {
  if (session_) return session_->read(raw);
  char buf[4096];
  const ssize_t n =
      inIsSocket_ ? ::recv(in_, buf, sizeof buf, MSG_DONTWAIT) : ::read(in_, buf, sizeof buf);
  if (n > 0) {
    raw.append(buf, static_cast<std::size_t>(n));
    return TerminalLine::Read::bytes;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
    return TerminalLine::Read::nothing;
  // The caller's input ended (EOF), or the caller hung up (ECONNRESET) or
  // the input failed. After an end of file a socket shut both ways (a unix
  // socket whose peer closed) has no reader either; a TCP caller's FIN says
  // only that it sends no more.
  readFailed_ = n < 0 || (inIsSocket_ && shutBothWays(in_));
  return TerminalLine::Read::ended;
}

bool StreamTransport::dropInput() {
  if (!session_) return false;
  session_->discardInput();
  return true;
}

WriteResult StreamTransport::write(std::string_view bytes, WriteLimits limits) {
  return writeAll(out_, bytes, limits, outIsSocket_ ? WriteCall::send : WriteCall::write);
}

void StreamTransport::keepRestore(std::string_view bytes) {
  if (outIsSocket_) gCrashRestore.bytes.keep(bytes);
}

void StreamTransport::restore(std::string_view bytes, bool send, int restoreStallMs) {
  gCrashRestore.armed = 0;
  if (send) (void)write(bytes, WriteLimits{restoreStallMs, -1});
  if (session_) session_->restore();
}

std::optional<TerminalSize> StreamTransport::windowSize() const {
  return session_ ? told(*session_) : std::nullopt;
}

std::uint8_t StreamTransport::eraseByte() const {
  return session_ ? session_->eraseByte() : 0x7F;
}

SocketTransport::~SocketTransport() {
  if (noDelayBefore_ >= 0)
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelayBefore_, sizeof noDelayBefore_);
}

void SocketTransport::start() {
  StreamTransport::start();
  int domain = 0, protocol = 0, before = 0;
  socklen_t length = sizeof domain;
  if (::getsockopt(fd_, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return;
  if (domain != AF_INET && domain != AF_INET6) return;
  length = sizeof protocol;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0) return;
  if (protocol != IPPROTO_TCP) return;
  length = sizeof before;
  if (::getsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &before, &length) != 0 || before != 0) return;
  const int on = 1;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) noDelayBefore_ = 0;
}

bool TerminalTransport::dropInput() {
  session_->discardInput();
  return true;
}

void TerminalTransport::restore(std::string_view /*bytes*/, bool /*send*/, int /*restoreStallMs*/) {
  session_->restore();
}

std::optional<TerminalSize> TerminalTransport::windowSize() const {
  return told(*session_);
}

}  // namespace crform::platform::door
