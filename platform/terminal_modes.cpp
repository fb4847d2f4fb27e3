#include "platform/terminal_modes.hpp"

#include <cerrno>
#include <cstdint>

#include <unistd.h>

#include "platform/signals.hpp"
#include "platform/terminal_session.hpp"
#include "platform/tty_key_source.hpp"

namespace crform::platform {
namespace {

constexpr char kEsc = '\x1b';

bool isParameterByte(char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool isIntermediateByte(char c) {
  return c >= 0x20 && c <= 0x2F;
}
bool isFinalByte(char c) {
  return c >= 0x40 && c <= 0x7E;
}

}  // namespace

std::string KeyModes::onSequence() const {
  if (kitty) return "\x1b[>1u";
  if (modifyOtherKeys) return "\x1b[>4;2m";
  return {};
}

std::string KeyModes::offSequence() const {
  if (kitty) return "\x1b[<u";
  if (modifyOtherKeys) return "\x1b[>4;0m\x1b[>4m";
  return {};
}

KeyModes keyModesFor(KeyReporting reporting) {
  KeyModes modes;
  modes.modifyOtherKeys = reporting == KeyReporting::modifyOtherKeys;
  modes.kitty = reporting == KeyReporting::kitty;
  return modes;
}

std::string_view KeyModeQuery::request() {
  return "\x1b[?u\x1b[?4m\x1b[c";
}

void KeyModeQuery::feed(std::string_view bytes) {
  pending_.append(bytes);
  scan();
}

KeyModes KeyModeQuery::modes() const {
  KeyModes modes;
  modes.kitty = kitty_;
  modes.modifyOtherKeys = modifyOtherKeys_ && !kitty_;
  return modes;
}

// Moves every byte that is not (the start of) an answer to typed_, takes the
// answers out, and leaves an unfinished control sequence pending.
void KeyModeQuery::scan() {
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    if (pending_[pos] != kEsc) {
      typed_ += pending_[pos++];
      continue;
    }
    if (pos + 1 == pending_.size()) break;
    if (pending_[pos + 1] != '[') {
      typed_ += pending_[pos++];
      continue;
    }
    std::size_t end = pos + 2;
    while (end < pending_.size() && isParameterByte(pending_[end])) ++end;
    const std::string_view params = std::string_view(pending_).substr(pos + 2, end - pos - 2);
    while (end < pending_.size() && isIntermediateByte(pending_[end])) ++end;
    if (end == pending_.size()) break;  // not complete yet
    const char final = pending_[end];
    if (!isFinalByte(final)) {  // broken off: the key decoder deals with it
      typed_.append(pending_, pos, end - pos);
      pos = end;
      continue;
    }
    const bool isPrivate = !params.empty() && params.front() == '?';
    if (isPrivate && final == 'u') {
      kitty_ = true;  // CSI ? flags u
    } else if (isPrivate && final == 'c') {
      answered_ = true;  // CSI ? 1 ; 2 c and the like
    } else if (final == 'm' && params.rfind(">4;", 0) == 0) {
      modifyOtherKeys_ = true;  // CSI > 4 ; level m
    } else {
      typed_.append(pending_, pos, end + 1 - pos);  // a key typed meanwhile
    }
    pos = end + 1;
  }
  pending_.erase(0, pos);
}

SettledKeyModes settleKeyModes(TerminalSession& session, const TerminalFeatures& features,
                               int timeoutMs) {
  SettledKeyModes settled;
  if (features.keys != KeyReporting::ask) {
    settled.modes = keyModesFor(features.keys);
    return settled;
  }
  KeyModeQuery query;
  session.write(KeyModeQuery::request());
  const std::int64_t end = monotonicMs() + timeoutMs;
  while (!query.answered() && !session.gone() && !signals::stopRequested()) {
    const std::int64_t left = end - monotonicMs();
    if (left <= 0) break;
    const Readiness seen = waitReadable(session.fd(), static_cast<int>(left));
    if (seen.readable) {
      char buf[512];
      const ssize_t n = ::read(session.fd(), buf, sizeof buf);
      if (n > 0) {
        query.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    } else if (seen.hungUp) {
      break;
    }
  }
  settled.modes = query.modes();
  settled.typedAhead = query.typed();
  return settled;
}

}  // namespace crform::platform
