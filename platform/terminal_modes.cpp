#include "platform/terminal_modes.hpp"

#include <cerrno>
#include <charconv>
#include <cstdint>

#include <unistd.h>

#include "platform/signals.hpp"
#include "platform/terminal_session.hpp"
#include "platform/tty_key_source.hpp"

namespace crform::platform {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kStringTerminator = "\x1b\\";

bool isParameterByte(char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool isIntermediateByte(char c) {
  return c >= 0x20 && c <= 0x2F;
}
bool isFinalByte(char c) {
  return c >= 0x40 && c <= 0x7E;
}

// The style in a DECRQSS answer for DECSCUSR, "1$r" n " q".
std::optional<int> cursorStyleIn(std::string_view answer) {
  constexpr std::string_view kValid = "1$r", kEnd = " q";
  if (!answer.starts_with(kValid) || !answer.ends_with(kEnd)) return std::nullopt;
  const std::string_view digits = answer.substr(kValid.size(), answer.size() - 5);
  int style = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), style);
  if (error != std::errc{} || end != digits.data() + digits.size() || style < 0 || style > 6) {
    return std::nullopt;
  }
  return style;
}

}  // namespace

std::string_view keyModeOn(KeyMode mode) {
  switch (mode) {
    case KeyMode::none: return {};
    case KeyMode::modifyOtherKeys:
    case KeyMode::tmuxExtendedKeys: return "\x1b[>4;2m";
    case KeyMode::kitty: return "\x1b[>1u";
  }
  return {};
}

std::string_view keyModeOff(KeyMode mode) {
  switch (mode) {
    case KeyMode::none: return {};
    case KeyMode::modifyOtherKeys:
    case KeyMode::tmuxExtendedKeys: return "\x1b[>4m";
    case KeyMode::kitty: return "\x1b[<u";
  }
  return {};
}

bool tellsCtrlH(KeyMode mode) {
  return mode == KeyMode::modifyOtherKeys || mode == KeyMode::kitty;
}

StartQuery::StartQuery(bool askKeys, bool askCursorStyle)
    : askKeys_(askKeys), askCursorStyle_(askCursorStyle) {}

std::string StartQuery::request() const {
  if (!askKeys_ && !askCursorStyle_) return {};
  std::string s;
  if (askKeys_) s += "\x1b[?u\x1b[?4m";
  if (askCursorStyle_) s += "\x1bP$q q\x1b\\";
  s += "\x1b[c";
  return s;
}

void StartQuery::feed(std::string_view bytes) {
  pending_.append(bytes);
  scan();
}

TerminalAnswers StartQuery::answers() const {
  TerminalAnswers a;
  if (kitty_) {
    a.keyMode = KeyMode::kitty;
  } else if (modifyOtherKeys_) {
    a.keyMode = KeyMode::modifyOtherKeys;
  }
  a.cursorStyle = cursorStyle_;
  // An unfinished sequence at the end is no answer either, now.
  a.typedAhead = typed_ + pending_;
  return a;
}

// Moves every byte that is not (the start of) an answer to typed_, takes the
// answers out, and leaves an unfinished answer pending.
void StartQuery::scan() {
  const std::string_view in = pending_;
  std::size_t pos = 0;
  while (pos < in.size()) {
    if (in[pos] != kEsc) {
      typed_ += in[pos++];
      continue;
    }
    if (pos + 1 == in.size()) break;
    if (in[pos + 1] == 'P') {  // a device control string: the DECRQSS answer
      const std::size_t end = in.find(kStringTerminator, pos + 2);
      if (end == std::string_view::npos) break;
      if (auto style = cursorStyleIn(in.substr(pos + 2, end - pos - 2))) cursorStyle_ = style;
      pos = end + kStringTerminator.size();
      continue;
    }
    if (in[pos + 1] != '[') {
      typed_ += in[pos++];
      continue;
    }
    std::size_t end = pos + 2;
    while (end < in.size() && isParameterByte(in[end])) ++end;
    const std::string_view params = in.substr(pos + 2, end - pos - 2);
    while (end < in.size() && isIntermediateByte(in[end])) ++end;
    if (end == in.size()) break;  // not complete yet
    const char final = in[end];
    if (!isFinalByte(final)) {  // broken off: the key decoder deals with it
      typed_.append(in.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (final == 'u' && params.starts_with('?')) {
      kitty_ = true;  // CSI ? flags u
    } else if (final == 'c' && params.starts_with('?')) {
      complete_ = true;  // CSI ? 1 ; 2 c and the like
    } else if (final == 'm' && (params == ">4" || params.starts_with(">4;"))) {
      modifyOtherKeys_ = true;  // CSI > 4 ; level m
    } else {
      typed_.append(in.substr(pos, end + 1 - pos));  // a key typed meanwhile
    }
    pos = end + 1;
  }
  pending_.erase(0, pos);
}

TerminalAnswers askTerminal(TerminalSession& session, const TerminalFeatures& features,
                            bool usesCursorStyle, int timeoutMs) {
  StartQuery query(!features.keys.has_value(), usesCursorStyle);
  const std::string request = query.request();
  if (request.empty()) {
    TerminalAnswers known;
    known.keyMode = *features.keys;
    return known;
  }
  session.write(request);
  const std::int64_t end = monotonicMs() + timeoutMs;
  while (!query.complete() && !session.gone() && !signals::stopRequested()) {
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
  TerminalAnswers answers = query.answers();
  if (features.keys) answers.keyMode = *features.keys;
  return answers;
}

}  // namespace crform::platform
