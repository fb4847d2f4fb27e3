#include "platform/terminal/terminal_start_query.hpp"

#include <cstdint>
#include <string>

#include "platform/signals.hpp"
#include "platform/terminal/terminal_line.hpp"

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
    case cursorPosition: break;  // never asked of a local terminal
  }
}

TerminalAnswers askTerminal(TerminalLine& line, StartQuestions questions,
                            TerminalKeyDecoder& decoder, int timeoutMs) {
  StartQuery query(questions);
  const std::string request = query.request();
  if (request.empty()) return {};
  decoder.setKeepAnswers(true);
  line.write(request);
  const std::int64_t end = monotonicMs() + timeoutMs;
  while (!query.complete() && !line.gone() && !signals::stopRequested()) {
    const std::int64_t left = end - monotonicMs();
    if (left <= 0) break;
    const Readiness seen = waitReadable(line.inputFd(), static_cast<int>(left));
    if (seen.readable) {
      std::string bytes;
      const TerminalLine::Read read = line.read(bytes);
      if (read == TerminalLine::Read::bytes) {
        decoder.feed(bytes, monotonicMs());
      } else if (read == TerminalLine::Read::ended) {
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
