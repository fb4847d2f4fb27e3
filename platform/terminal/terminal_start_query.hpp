#pragma once
// What the program asks the terminal once at start, in raw mode, where the
// known-terminal table (terminal_profile.hpp) leaves it open:
//
//   CSI > 0 q        XTVERSION: the terminal's name and version (answer
//                    DCS > | text ST), where the environment does not say
//                    which terminal it is (over ssh, inside sudo or su
//                    only TERM arrives)
//   CSI ? u, CSI ? 4 m
//                    which key mode it takes: the kitty protocol's flags
//                    (answer CSI ? flags u) and xterm's modifyOtherKeys
//                    level (answer CSI > 4 ; n m)
//   DCS $ q SP q ST  which cursor style (DECSCUSR) the terminal has now
//                    (DECRQSS, answer DCS 1 $ r n SP q ST), where that is
//                    the only way to give it back exactly at the end (never
//                    inside GNU screen, which prints what it does not know)
//   CSI c            then the primary device attributes, which every
//                    terminal answers: once that answer is in, the others
//                    have come or never will
//
// The query goes out as soon as the terminal is in raw mode, and the program
// does not wait for it: the first frame follows at once, and the answers
// are taken as the key source reads them (sendStartQuery, PendingAnswers,
// tty_key_source.hpp). The answers are read by the key decoder
// (terminal_keys.hpp), which tells them from keys typed meanwhile; the keys
// stay in the decoder, in order, for the key source, and so does a sequence
// the end of the wait cut off. An answer that comes after the wait is
// dropped by the decoder like any other report, and so is one to a
// question that was not asked.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/terminal/terminal_keys.hpp"

namespace crform::platform {

class TerminalLine;

// What is to be found out.
struct StartQuestions {
  bool version = false;      // which terminal it is
  bool keyMode = false;      // which key mode the terminal takes
  bool cursorStyle = false;  // which cursor style it has now

  bool any() const { return version || keyMode || cursorStyle; }
};

// What the terminal said.
struct TerminalAnswers {
  std::string version;             // its XTVERSION text, where it said
  bool kitty = false;              // it reported kitty keyboard flags
  bool modifyOtherKeys = false;    // it reported a modifyOtherKeys level
  std::optional<int> cursorStyle;  // the DECSCUSR value in force, where it said
};

// The questions and the answers taken so far.
class StartQuery {
 public:
  explicit StartQuery(StartQuestions questions) : questions_(questions) {}

  // The bytes that ask; empty when nothing is to be found out.
  std::string request() const;

  // One answer the decoder read; one to a question not asked is left out.
  void take(const TerminalAnswer& answer);
  // The device attributes are in: nothing more will be answered.
  bool complete() const { return complete_; }
  const TerminalAnswers& answers() const { return answers_; }

 private:
  StartQuestions questions_;
  TerminalAnswers answers_;
  bool complete_ = false;
};

// The query sent, its answers still to come until the device attributes
// are in or the wait for them is over.
class PendingAnswers {
 public:
  PendingAnswers(StartQuery query, std::int64_t deadlineMs)
      : query_(std::move(query)), deadline_(deadlineMs) {}

  // Takes the answers decoder has read; true once nothing more is awaited
  // (all are in, or it is nowMs and the wait is over).
  bool take(TerminalKeyDecoder& decoder, std::int64_t nowMs);
  // When the wait is over (the monotonic clock, ms).
  std::int64_t deadline() const { return deadline_; }
  const TerminalAnswers& answers() const { return query_.answers(); }

 private:
  StartQuery query_;
  std::int64_t deadline_;
};

// The default wait for the answers, from the query sent.
inline constexpr int kStartAnswersWaitMs = 200;

// Asks a terminal line (a session in raw mode) and has decoder keep the
// answers it reads; waits for nothing. Nothing when nothing is to be found
// out (nothing is sent then). Switches nothing on: the display does that
// once the off bytes are in the restore sequence.
std::optional<PendingAnswers> sendStartQuery(TerminalLine& line, StartQuestions questions,
                                             TerminalKeyDecoder& decoder,
                                             int timeoutMs = kStartAnswersWaitMs);

// Reads the line through decoder until nothing more is awaited, the line
// has gone or a stop is requested. Keys typed meanwhile are left in decoder;
// so are resize and continue signals, for the key source to take.
void awaitAnswers(TerminalLine& line, PendingAnswers& pending, TerminalKeyDecoder& decoder);

// Asks and waits at most timeoutMs for the answers, less when a stop is
// requested; decoder keeps no more answers afterwards.
TerminalAnswers askTerminal(TerminalLine& line, StartQuestions questions,
                            TerminalKeyDecoder& decoder, int timeoutMs = kStartAnswersWaitMs);

}  // namespace crform::platform
