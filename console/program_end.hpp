#pragma once
// The three ways out of the program, as the console services and the
// application raise them. Each only throws a ProgramEnd; the end path
// (EndPath, which runProgram() hands the caught value to) prints the
// report and runs the end sequence.

#include "console/error_numbers.hpp"

namespace crform {

// The source file and line of a call, taken as a default argument.
struct CallSite {
  const char* file;
  unsigned line;
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

struct EndReason {
  enum class Kind { none, error, userBreak };
  Kind kind = Kind::none;
  ErrorNumber errorNumber = ErrorNumber::none;

  friend bool operator==(const EndReason&, const EndReason&) = default;
};

// What the three ways out throw: why the program ends, and for an error where
// the failing operation was called.
struct ProgramEnd {
  EndReason reason;
  CallSite where{"", 0};
};

// A console service failed: the error report, then the end sequence.
[[noreturn]] inline void fatalError(ErrorNumber number, CallSite where = CallSite::current()) {
  throw ProgramEnd{{EndReason::Kind::error, number}, where};
}

// The user typed Ctrl-C or Ctrl-Break: "*Break*" at the cursor, then the end
// sequence.
[[noreturn]] inline void userBreak() {
  throw ProgramEnd{{EndReason::Kind::userBreak}};
}

// The normal end: the end sequence with no report.
[[noreturn]] inline void endProgram() {
  throw ProgramEnd{};
}

}  // namespace crform
