#include "platform/terminal/terminal_start_query.hpp"
#include "platform/terminal/terminal_line_wait.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"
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
    case kittyKeyFlags:
      if (questions_.keyMode) answers_.kitty = true;
      break;
    case modifyOtherKeys:
      if (questions_.keyMode) answers_.modifyOtherKeys = true;
      break;
    case cursorStyle:
      if (questions_.cursorStyle) answers_.cursorStyle = answer.value;
      break;
    case version:
      if (questions_.version) answers_.version = answer.text;
      break;
    case cursorPosition: break;  // never asked of a local terminal
  }
}

bool PendingAnswers::take(TerminalKeyDecoder& decoder, std::int64_t nowMs) {
  while (const std::optional<TerminalAnswer> answer = decoder.nextAnswer()) query_.take(*answer);
  return query_.complete() || nowMs >= deadline_;
}

std::optional<PendingAnswers> sendStartQuery(TerminalLine& line, StartQuestions questions,
                                             TerminalKeyDecoder& decoder, int timeoutMs) {
  StartQuery query(questions);
  const std::string request = query.request();
  if (request.empty()) return std::nullopt;
  decoder.setKeepAnswers(true);
  line.write(request);
  return PendingAnswers(std::move(query), monotonicMs() + timeoutMs);
}

void awaitAnswers(TerminalLine& line, PendingAnswers& pending, TerminalKeyDecoder& decoder) {
  while (!pending.take(decoder, monotonicMs()) && !line.gone() && !signals::stopRequested()) {
    const std::int64_t left = pending.deadline() - monotonicMs();
    if (left <= 0) break;
    if (feedFromLine(line, decoder, static_cast<int>(left)).ended) break;
  }
  (void)pending.take(decoder, monotonicMs());
}

TerminalAnswers askTerminal(TerminalLine& line, StartQuestions questions,
                            TerminalKeyDecoder& decoder, int timeoutMs) {
  std::optional<PendingAnswers> pending = sendStartQuery(line, questions, decoder, timeoutMs);
  if (!pending) return {};
  awaitAnswers(line, *pending, decoder);
  decoder.setKeepAnswers(false);
  return pending->answers();
}

}  // namespace crform::platform
