#include "platform/terminal/tty_key_source.hpp"
#include "platform/terminal/terminal_line_wait.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <poll.h>

#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"
#include "platform/terminal/terminal_view.hpp"

namespace crform::platform {

namespace {

TerminalKeyDecoder::Options withErase(TerminalKeyDecoder::Options options, std::uint8_t erase) {
  options.eraseByte = erase;
  return options;
}

}  // namespace

TtyKeySource::TtyKeySource(TerminalLine& line, TerminalView* view,
                           TerminalKeyDecoder::Options options)
    : line_(line), view_(view), decoder_(withErase(options, line.eraseByte())) {}

TtyKeySource::TtyKeySource(TerminalLine& line, TerminalView* view, TerminalKeyDecoder decoder)
    : line_(line), view_(view), decoder_(std::move(decoder)) {}

void TtyKeySource::takeStartAnswers(PendingAnswers pending, AnswersTaken taken) {
  pending_ = std::move(pending);
  answersTaken_ = std::move(taken);
  settleAnswers(false);
}

void TtyKeySource::settleAnswers(bool wait) {
  if (!pending_) return;
  if (wait) {
    awaitAnswers(line_, *pending_, decoder_);
  } else if (!pending_->take(decoder_, monotonicMs())) {
    return;
  }
  const TerminalAnswers answers = pending_->answers();
  pending_.reset();
  decoder_.setKeepAnswers(false);
  const bool ctrlHTold = answersTaken_ ? answersTaken_(answers) : false;
  answersTaken_ = nullptr;
  decoder_.setCtrlHTold(ctrlHTold);
}

bool TtyKeySource::interrupted() const {
  return signals::stopRequested() || gone_ || line_.gone();
}

bool TtyKeySource::stopAsked() const {
  pollfd fds[2] = {{signals::stopFd(), POLLIN, 0}, {line_.inputFd(), POLLRDHUP, 0}};
  if (::poll(fds, 2, 0) <= 0) return false;
  return (fds[0].revents & POLLIN) != 0 || (fds[1].revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
}

bool TtyKeySource::screenHidden() const {
  return view_ != nullptr && !view_->showsScreen();
}

std::optional<Key> TtyKeySource::nextKey() {
  for (;;) {
    if (interrupted()) return std::nullopt;
    if (screenHidden()) {
      waitHidden(-1);
      continue;
    }
    if (decoder_.hasKey()) {
      settleAnswers(true);
      if (auto key = decoder_.next()) return key;
    }
    pump(decoderTimeout(-1));
  }
}

bool TtyKeySource::keyWaiting() {
  if (interrupted()) return false;
  if (screenHidden()) {
    waitHidden(0);
    return false;
  }
  if (!decoder_.hasKey()) pump(0);
  if (!decoder_.hasKey()) return false;
  settleAnswers(true);
  return decoder_.hasKey();
}

void TtyKeySource::discardTypeAhead() {
  // The answers are read first: they are in the input that is dropped.
  settleAnswers(true);
  line_.discardInput();
  decoder_.clear();
}

void TtyKeySource::awaitKey(int milliseconds) {
  const bool forever = milliseconds < 0;
  const std::int64_t end = monotonicMs() + std::max(0, milliseconds);
  for (;;) {
    if (interrupted()) return;
    const bool hidden = screenHidden();
    if (!hidden && decoder_.hasKey()) {
      settleAnswers(true);
      return;
    }
    const int left =
        forever ? -1 : static_cast<int>(std::max<std::int64_t>(0, end - monotonicMs()));
    if (left == 0) return;
    if (hidden) {
      waitHidden(left);
    } else {
      pump(decoderTimeout(left));
    }
  }
}

// The wait allowed before the decoder's deadline (or the end of the wait for
// the start query's answers), within limitMs (-1: none).
int TtyKeySource::decoderTimeout(int limitMs) const {
  std::optional<std::int64_t> deadline = decoder_.deadline();
  if (pending_) deadline = std::min(deadline.value_or(pending_->deadline()), pending_->deadline());
  if (!deadline) return limitMs;
  const auto untilDeadline = static_cast<int>(std::max<std::int64_t>(0, *deadline - monotonicMs()));
  return limitMs < 0 ? untilDeadline : std::min(limitMs, untilDeadline);
}

void TtyKeySource::pump(int timeoutMs) {
  const LineWait seen = feedFromLine(line_, decoder_, timeoutMs);
  if (seen.signalled && view_ != nullptr) view_->redrawAfterSignals();
  if (seen.ended) gone_ = true;
  settleAnswers(false);
}

void TtyKeySource::waitHidden(int timeoutMs) {
  if (decoder_.keyCount() < kHeldWhileHidden) {
    pump(decoderTimeout(timeoutMs));
    return;
  }
  // Enough kept: the rest stays in the terminal's queue.
  const Readiness seen = waitReadable(line_.inputFd(), timeoutMs, Watch::hangUpOnly);
  if (seen.hungUp) gone_ = true;
  if (seen.signalled && view_ != nullptr) view_->redrawAfterSignals();
}

}  // namespace crform::platform
