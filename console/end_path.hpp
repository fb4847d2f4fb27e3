#pragma once
// The end path: what happens once the program ends, however it ends. The ways
// out (console/program_end.hpp) throw a ProgramEnd; runProgram() below catches
// it at the program's outermost frame and hands it to EndPath, which prints
// the error or break report, runs the end steps, waits for the closing key
// after an error or a break at the console, and leaves the screen in its end
// state. Older notes call it RuntimeError, after the runtime errors it
// reports: it is the routine that reports them and ends the program, not an
// error type (nothing throws an EndPath).

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "console/program_end.hpp"

namespace crform {

class TextScreen;
class Keyboard;
class StdStreams;

enum class EndGroup { channels, devices };

// Where a failing operation was called: a segment and an offset, shown as
// SSSS:OOOO. Made from the calling source file's name and line, so each call
// site has its own fixed value.
struct ErrorPosition {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  static ErrorPosition of(const CallSite& where);
};

class EndPath {
 public:
  static constexpr std::string_view moduleName = "CRFORM  ";

  // present brings the display up to date with the screen model.
  EndPath(TextScreen& screen, Keyboard& keyboard, const StdStreams& streams,
          std::function<void()> present);

  // Whoever builds the object graph adds the services' end steps here; within
  // a group they run in the order added.
  void addEndStep(EndGroup group, std::function<void()> step);

  // Runs the end sequence for a caught ProgramEnd: its report, the channel
  // group (again after each failure it reports), the device group, the
  // closing key wait after an error or a break at the console, and the
  // screen's end state. Returns the process exit code, always 0.
  int runEndSequence(const ProgramEnd& end);

  // The pause before the closing key wait, in milliseconds (tests set 0).
  void setClosingPause(int milliseconds) { closingPauseMs_ = milliseconds; }

  const EndReason& endReason() const { return reason_; }

 private:
  // Records the end reason and writes its report: the error line, or "*Break*"
  // behind the text with the keys typed ahead discarded.
  void report(const ProgramEnd& end);
  void closingKeyWait();

  TextScreen& screen_;
  Keyboard& keyboard_;
  const StdStreams& streams_;
  std::function<void()> present_;
  std::vector<std::function<void()>> channelSteps_;
  std::vector<std::function<void()>> deviceSteps_;
  EndReason reason_;
  int closingPauseMs_ = 250;
};

// Runs body and, however it ends, the end sequence; returns the exit code.
// Anything else thrown out of body is a fault of the program, reported
// rather than left to crash: std::bad_alloc as error 7 "Out of memory",
// every other exception, of any type, as error 51 "Internal error".
int runProgram(EndPath& endPath, const std::function<void()>& body);

}  // namespace crform
