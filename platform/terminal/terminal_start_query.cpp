#include "platform/terminal/terminal_start_query.hpp"

#include <cerrno>
#include <cstdint>
#include <string_view>

#include <unistd.h>

#include "platform/signals.hpp"
#include "platform/terminal/terminal_session.hpp"

namespace crform::platform {

std::string StartQuery::request() const {
  if (!questions_.any()) return {};
  std::string s;
  if (questions_.version) s += "\x1b[>0q";
  if (questions_.keyMode) s += "\x1b[?u\x1b[?4m";
  if (questions_.cursorStyle) s += "\x1bP$q q\x1b\\";
  s += "\x1b[c";
  return s;
}

void StartQuery::take(const TerminalAnswer& answer) {
  using enum TerminalAnswer::Kind;
  switch (answer.kind) {
    case deviceAttributes: complete_ = true; break;
    case kittyKeyFlags: answers_.kitty = true; break;
    case modifyOtherKeys: answers_.modifyOtherKeys = true; break;
    case cursorStyle: answers_.cursorStyle = answer.value; break;
    case version: answers_.version = answer.text; break;
    case cursorPosition: break;  // asked by the door's screen check, never here
  }
}

TerminalAnswers askTerminal(TerminalSession& session, StartQuestions questions,
                            TerminalKeyDecoder& decoder, int timeoutMs) {
  StartQuery query(questions);
  const std::string request = query.request();
  if (request.empty()) return {};
  decoder.setKeepAnswers(true);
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
        decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)), monotonicMs());
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    } else if (seen.hungUp) {
      break;
    }
    while (const std::optional<TerminalAnswer> answer = decoder.nextAnswer()) query.take(*answer);
  }
  decoder.setKeepAnswers(false);
  return query.answers();
}

}  // namespace crform::platform
