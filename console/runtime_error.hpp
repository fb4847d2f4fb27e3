#pragma once
// The one way out of the program: the fatal error report, the user break, the
// normal end, and the end sequence they all run.
//
// fatalError, userBreak and endProgram print their report (if any) and throw a
// ProgramEnd. Only the program's outermost frame (main, or a test harness)
// catches it, with runProgram() below, and runs the end sequence.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace crform {

class TextScreen;
class Keyboard;
class StdStreams;

enum class EndGroup { channels, devices };

struct EndReason {
  enum class Kind { none, error, userBreak };
  Kind kind = Kind::none;
  int errorNumber = 0;

  friend bool operator==(const EndReason&, const EndReason&) = default;
};

// Thrown by the three ways out; carries the end reason to the end sequence.
struct ProgramEnd {
  EndReason reason;
};

// The source file and line of a call, taken as a default argument.
struct CallSite {
  const char* file;
  unsigned line;
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

// Where a failing operation was called: a segment and an offset, shown as
// SSSS:OOOO. Made from the calling source file's name and line, so each call
// site has its own fixed value.
struct ErrorPosition {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  static ErrorPosition of(const CallSite& where);
};

class RuntimeError {
 public:
  static constexpr std::string_view moduleName = "CRFORM  ";

  RuntimeError(TextScreen& screen, Keyboard& keyboard, StdStreams& streams);

  [[noreturn]] void fatalError(int number, CallSite where = CallSite::current());
  [[noreturn]] void userBreak();
  [[noreturn]] void endProgram();

  void addEndStep(EndGroup group, std::function<void()> step);

  // Runs the end sequence for a caught ProgramEnd: the channel group (again
  // after each failure it reports), the device group, the closing key wait
  // after an error or a break at the console, and the screen's end state.
  // Returns the process exit code, always 0.
  int runEndSequence(const ProgramEnd& end);

  // The text of an error number; numbers without a text give "Unprintable error".
  static std::string_view messageText(int number);

  // The pause before the closing key wait, in milliseconds (tests set 0).
  void setClosingPause(int milliseconds) { closingPauseMs_ = milliseconds; }

  const EndReason& endReason() const { return reason_; }

 private:
  void writeReport(std::string_view bytes);
  void reportLineEnd();
  void closingKeyWait();

  TextScreen& screen_;
  Keyboard& keyboard_;
  StdStreams& streams_;
  std::vector<std::function<void()>> channelSteps_;
  std::vector<std::function<void()>> deviceSteps_;
  EndReason reason_;
  int closingPauseMs_ = 250;
};

// Runs body and, however it ends, the end sequence; returns the exit code.
// An exception other than ProgramEnd is a fault of the program: it is
// reported as error 51 "Internal error" rather than left to crash.
int runProgram(RuntimeError& errors, const std::function<void()>& body);

}  // namespace crform
