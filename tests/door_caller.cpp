#include "tests/door_caller.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace crform::testing {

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

DoorCaller::DoorCaller(int readFd, int writeFd, DoorCallerOptions options)
    : readFd_(readFd), writeFd_(writeFd), options_(options), screen_(options.terminal) {}

void DoorCaller::type(std::string_view bytes) {
  std::string wire;
  for (const char c : bytes) {
    wire += c;
    if (options_.telnet && static_cast<unsigned char>(c) == 0xFF) wire += c;
  }
  std::string_view rest = wire;
  while (!rest.empty()) {
    const ssize_t n = ::write(writeFd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void DoorCaller::show(std::string_view bytes) {
  if (!options_.telnet) {
    screen_.feed(bytes);
    return;
  }
  // IAC IAC is a data 0xFF; IAC and a verb takes its option; IAC SB runs to
  // IAC SE; any other IAC command is two bytes.
  telnetPending_.append(bytes);
  std::string data;
  std::size_t i = 0;
  const std::string& in = telnetPending_;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b != 0xFF) {
      data += in[i++];
      continue;
    }
    if (i + 1 >= in.size()) break;
    const auto c = static_cast<unsigned char>(in[i + 1]);
    if (c == 0xFF) {
      data += '\xFF';
      i += 2;
    } else if (c >= 251 && c <= 254) {
      if (i + 2 >= in.size()) break;
      commands_.append(in, i, 3);
      i += 3;
    } else if (c == 250) {
      const std::size_t end = in.find("\xFF\xF0", i + 2);
      if (end == std::string::npos) break;
      commands_.append(in, i, end + 2 - i);
      i = end + 2;
    } else {
      commands_.append(in, i, 2);
      i += 2;
    }
  }
  telnetPending_.erase(0, i);
  screen_.feed(data);
}

bool DoorCaller::readSome(int timeoutMs) {
  if (ended_) return false;
  pollfd p{readFd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return true;
  char buf[65536];
  const ssize_t n = ::read(readFd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  const std::string_view piece(buf, static_cast<std::size_t>(n));
  received_.append(piece);
  show(piece);
  if (options_.answers && screen_.replies.size() > repliesSent_) {
    const std::string reply = screen_.replies.substr(repliesSent_);
    repliesSent_ = screen_.replies.size();
    type(reply);
  }
  return true;
}

bool DoorCaller::readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!readSome(static_cast<int>(std::min<long long>(left.count(), 50)))) return done();
  }
  return true;
}

bool DoorCaller::readToEnd(std::chrono::milliseconds timeout) {
  return readUntil([this] { return ended_; }, timeout);
}

void DoorCaller::readFor(std::chrono::milliseconds time) {
  (void)readUntil([] { return false; }, time);
}

std::string DoorCaller::row(int row) const {
  std::string text = screen_.rowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool DoorCaller::shows(std::string_view text) const {
  for (int r = 1; r <= options_.terminal.rows; ++r) {
    if (screen_.rowText(r).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace crform::testing
