#pragma once
// Keys from a terminal line: a poll() loop that reads whatever the terminal sends
// and feeds it, stamped with the monotonic time in milliseconds, to the key
// decoder, waking when the decoder's deadline for a pending prefix (a lone
// Esc) has passed. While it waits it also wakes for signals: a resize, or
// going on after a stop for job control, redraws the screen; a stop request
// ends the wait.
//
// While the terminal is too small to show the screen, no keys are delivered
// and none are lost: what is typed then is read and kept (the start query's
// answers among it taken as ever), and reaches the program in order once
// the screen is back, as keys typed ahead do. The size message has no keys
// of its own. Past kHeldWhileHidden keys the rest waits unread in the
// terminal's queue, which holds the writer back.
//
// The start query's answers may still be on their way when the key source
// takes over (takeStartAnswers): they are taken as they are read, and what
// they decide is applied once all are in or the wait is over, at the latest
// before a key is delivered or the type-ahead dropped. Keys typed before
// then are read as a plain terminal sends them (no key mode is on yet).

#include <cstddef>
#include <functional>
#include <optional>

#include "console/key_source.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_line.hpp"
#include "platform/terminal/terminal_start_query.hpp"

namespace crform::platform {

class TerminalView;

// The keys kept while the screen cannot be shown, at most: more than anyone
// types blind, and a paste's worth.
inline constexpr std::size_t kHeldWhileHidden = 4096;

class TtyKeySource : public KeySource {
 public:
  // view may be null (nothing to redraw); it must outlive the key source.
  // The decoder's erase byte is the line's.
  TtyKeySource(TerminalLine& line, TerminalView* view, TerminalKeyDecoder::Options options = {});
  // Reads on with a decoder that has read from the terminal already (the
  // start query's, with the keys typed while it waited).
  TtyKeySource(TerminalLine& line, TerminalView* view, TerminalKeyDecoder decoder);

  // What the answers decide, applied once: returns whether the key mode
  // now on sends Ctrl-H as a sequence of its own.
  using AnswersTaken = std::function<bool(const TerminalAnswers&)>;
  // The start query was sent through the decoder and its answers are still
  // to come; taken() gets them.
  void takeStartAnswers(PendingAnswers pending, AnswersTaken taken);
  // Waits for the start query's answers (at most until its wait is over)
  // and applies them; returns at once when none are awaited.
  void awaitStartAnswers() { settleAnswers(true); }

  std::optional<Key> nextKey() override;
  bool keyWaiting() override;
  void discardTypeAhead() override;
  // A stop signal came, or the terminal hung up or failed (it is gone).
  bool interrupted() const override;
  // A stop request, or the line's input hung up (a closed pty, a caller's
  // socket shut or reset): system calls only, so any thread may ask.
  bool stopAsked() const override;
  void awaitKey(int milliseconds) override;

 private:
  // True while the terminal cannot show the screen.
  bool screenHidden() const;
  // Waits at most timeoutMs (-1: no limit) for bytes or a signal, feeds what
  // arrived to the decoder and lets it resolve an expired prefix.
  void pump(int timeoutMs);
  // Waits while the screen cannot be shown: reads and keeps the keys (up to
  // kHeldWhileHidden), delivers none.
  void waitHidden(int timeoutMs);
  int decoderTimeout(int limitMs) const;
  // Takes the answers read so far and applies them once nothing more is
  // awaited; with wait, reads the line until then.
  void settleAnswers(bool wait);

  TerminalLine& line_;
  TerminalView* view_;
  TerminalKeyDecoder decoder_;
  bool gone_ = false;
  std::optional<PendingAnswers> pending_;
  AnswersTaken answersTaken_;
};

}  // namespace crform::platform
