#include "tests/door_caller.hpp"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace crform::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Telnet's bytes (RFC 854) and the options the caller agrees to.
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kWindowSize = 31;

// The length of the escape sequence at the start of bytes (ESC and what
// follows up to its final byte), or 0 while it is incomplete.
std::size_t sequenceLength(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] != '[') return 2;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
  }
  return 0;
}

}  // namespace

std::string visibleBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B) {
      out += "\\e";
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::unique_ptr<Caller> Caller::connectTo(int port, CallerOptions options) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  if (options.receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to the door's listener");
  }
  return std::unique_ptr<Caller>(new Caller(fd, fd, true, std::move(options)));
}

std::unique_ptr<Caller> Caller::onDescriptor(int fd, CallerOptions options, bool owned) {
  return std::unique_ptr<Caller>(new Caller(fd, fd, owned, std::move(options)));
}

std::unique_ptr<Caller> Caller::onPipes(int readFd, int writeFd, CallerOptions options) {
  return std::unique_ptr<Caller>(new Caller(readFd, writeFd, true, std::move(options)));
}

Caller::Caller(int readFd, int writeFd, bool owned, CallerOptions options)
    : options_(std::move(options)),
      readFd_(readFd),
      writeFd_(writeFd),
      owned_(owned),
      screen_(options_.terminal),
      agreed_(256, 0) {}

Caller::~Caller() {
  hangUp();
}

void Caller::send(std::string_view bytes) {
  while (!bytes.empty() && writeFd_ >= 0) {
    ssize_t n = ::send(writeFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(writeFd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Caller::type(std::string_view keys) {
  if (!options_.telnet) {
    send(keys);
    return;
  }
  std::string doubled;
  for (const char c : keys) {
    doubled += c;
    if (static_cast<unsigned char>(c) == kIac) doubled += c;
  }
  send(doubled);
}

void Caller::telnetCommand(unsigned char verb, unsigned char option) {
  // Binary, echo and suppress-go-ahead are agreed both ways, the window
  // size is sent when asked; everything else refused. Each answer is sent
  // once per verb, so nothing loops.
  const bool ours = option == kBinary || option == kSuppressGoAhead || option == kWindowSize;
  const bool theirs = option == kBinary || option == kEcho || option == kSuppressGoAhead;
  unsigned char answer = 0;
  if (verb == kWill) answer = theirs ? kDo : kDont;
  if (verb == kDo) answer = ours ? kWill : kWont;
  if (verb == kWont) answer = kDont;
  if (verb == kDont) answer = kWont;
  if (answer == 0 || agreed_[option] == answer) return;
  agreed_[option] = answer;
  std::string reply = {static_cast<char>(kIac), static_cast<char>(answer),
                       static_cast<char>(option)};
  if (answer == kWill && option == kWindowSize) {
    reply += {static_cast<char>(kIac),
              static_cast<char>(kSb),
              static_cast<char>(kWindowSize),
              0,
              static_cast<char>(options_.terminal.columns),
              0,
              static_cast<char>(options_.terminal.rows),
              static_cast<char>(kIac),
              static_cast<char>(kSe)};
  }
  send(reply);
}

void Caller::take(std::string_view bytes) {
  // Telnet's commands out: IAC IAC is a data 0xFF, IAC and a verb takes its
  // option, IAC SB runs to IAC SE, any other IAC command is two bytes.
  std::string data;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (!options_.telnet || (command_.empty() && c != kIac)) {
      data += byte;
      continue;
    }
    command_ += byte;
    if (command_.size() < 2) continue;
    const auto verb = static_cast<unsigned char>(command_[1]);
    if (verb == kIac) {
      data += byte;
      command_.clear();
    } else if (verb >= kWill && verb <= kDont) {
      if (command_.size() == 3) {
        commands_ += command_;
        command_.clear();
        telnetCommand(verb, c);
      }
    } else if (verb == kSb) {
      if (command_.size() >= 4 && c == kSe &&
          static_cast<unsigned char>(command_[command_.size() - 2]) == kIac) {
        commands_ += command_;
        command_.clear();
      }
    } else {
      commands_ += command_;
      command_.clear();
    }
  }
  // The screen takes whole escape sequences; a cut one waits for its rest.
  pending_.append(data);
  std::size_t cut = pending_.size();
  for (std::size_t at = 0; (at = pending_.find('\x1b', at)) != std::string::npos;) {
    const std::size_t length = sequenceLength(std::string_view(pending_).substr(at));
    if (length == 0) {
      cut = at;
      break;
    }
    at += length;
  }
  screen_.feed(std::string_view(pending_).substr(0, cut));
  pending_.erase(0, cut);
  if (options_.answers && screen_.replies.size() > repliesSent_) {
    const std::string reply = screen_.replies.substr(repliesSent_);
    repliesSent_ = screen_.replies.size();
    send(reply);
  }
}

Caller::Read Caller::pump(int timeoutMs) {
  if (ended_ || readFd_ < 0) return Read::ended;
  pollfd p{readFd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return Read::quiet;
  char buffer[65536];
  const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Read::quiet;
  if (n <= 0) {
    // The end of the line, or EIO on a pseudo-terminal's master: the door
    // has closed its side.
    ended_ = true;
    return Read::ended;
  }
  const std::string_view piece(buffer, static_cast<std::size_t>(n));
  received_.append(piece);
  take(piece);
  return Read::bytes;
}

bool Caller::waitFor(const std::function<bool(const Caller&)>& done,
                     std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done(*this)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (pump(static_cast<int>(std::min<long long>(left, 50))) == Read::ended) return done(*this);
  }
  return true;
}

bool Caller::waitForEnd(std::chrono::milliseconds timeout) {
  return waitFor([](const Caller& c) { return c.ended(); }, timeout);
}

bool Caller::rowHas(int r, std::string_view text) const {
  return row(r).find(text) != std::string::npos;
}

std::string Caller::screenText() const {
  std::string out;
  for (int r = 1; r <= options_.terminal.rows; ++r) out += row(r) + "\n";
  return out;
}

bool Caller::shows(std::string_view text) const {
  for (int r = 1; r <= options_.terminal.rows; ++r) {
    if (rowHas(r, text)) return true;
  }
  return false;
}

void Caller::hangUp() {
  if (owned_) {
    if (writeFd_ >= 0 && writeFd_ != readFd_) ::close(writeFd_);
    if (readFd_ >= 0) ::close(readFd_);
  }
  readFd_ = writeFd_ = -1;
  ended_ = true;
}

void Caller::reset() {
  if (readFd_ < 0) return;
  // Closing with a zero linger time sends a reset, as the kernel does for
  // a killed client whose socket still held unread bytes.
  const linger now{1, 0};
  ::setsockopt(readFd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  hangUp();
}

}  // namespace crform::testing
