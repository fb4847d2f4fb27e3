#include "console/end_path.hpp"

#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <thread>

#include "console/keyboard.hpp"
#include "console/std_streams.hpp"
#include "console/text_screen.hpp"

namespace crform {
namespace {

std::string hex4(std::uint16_t v) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
  return buf;
}

// The report line of an error, with the line above it ended first.
std::string errorReport(ErrorNumber number, const CallSite& where) {
  const ErrorPosition pos = ErrorPosition::of(where);
  std::string report;
  report += "\r\n";
  report += messageText(number);
  report += " in ";
  report += "module ";
  report += EndPath::moduleName;
  report += " at address ";
  report += hex4(pos.segment) + ":" + hex4(pos.offset);
  report += "\r\n";
  return report;
}

// Steps of one group run in order; a step that fails is reported and the
// group starts again, so the steps that come after it still run. A failing
// channel frees itself before it reports, so each pass has fewer channels to
// close.
template <typename OnFailure>
void runGroup(const std::vector<std::function<void()>>& steps, OnFailure onFailure) {
  for (int pass = 0; pass < 256; ++pass) {
    try {
      for (const auto& step : steps) step();
      return;
    } catch (const ProgramEnd& again) {
      onFailure(again);
    }
  }
}

}  // namespace

ErrorPosition ErrorPosition::of(const CallSite& where) {
  std::string_view file = where.file;
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;  // FNV-1a over the file's own name
  for (char c : file) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return {static_cast<std::uint16_t>(hash ^ (hash >> 16)), static_cast<std::uint16_t>(where.line)};
}

EndPath::EndPath(TextScreen& screen, Keyboard& keyboard, const StdStreams& streams,
                 std::function<void()> present)
    : screen_(screen), keyboard_(keyboard), streams_(streams), present_(std::move(present)) {}

void EndPath::addEndStep(EndGroup group, std::function<void()> step) {
  (group == EndGroup::channels ? channelSteps_ : deviceSteps_).push_back(std::move(step));
}

void EndPath::report(const ProgramEnd& end) {
  reason_ = end.reason;
  switch (end.reason.kind) {
    case EndReason::Kind::error:
      screen_.writeTeletype(errorReport(end.reason.errorNumber, end.where));
      return;
    case EndReason::Kind::userBreak:
      keyboard_.discardTypeAhead();
      screen_.writeTeletype("*Break*");
      return;
    case EndReason::Kind::none: return;
  }
}

void EndPath::closingKeyWait() {
  screen_.writeTeletype("\r\nHit any key to return to system");
  present_();
  if (closingPauseMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(closingPauseMs_));
  keyboard_.discardTypeAhead();
  (void)keyboard_.nextKey();
  screen_.writeTeletype("\r\n");
}

int EndPath::runEndSequence(const ProgramEnd& end) {
  report(end);
  runGroup(channelSteps_, [&](const ProgramEnd& again) { report(again); });
  runGroup(deviceSteps_, [&](const ProgramEnd& again) { report(again); });
  if (reason_.kind != EndReason::Kind::none && streams_.stdinIsConsole() &&
      streams_.stdoutIsConsole()) {
    try {
      closingKeyWait();
    } catch (const ProgramEnd&) {
      // The keyboard went away during the wait; there is nothing left to wait for.
    }
  }
  screen_.atProgramEnd();
  present_();
  return 0;
}

int runProgram(EndPath& endPath, const std::function<void()>& body) {
  try {
    try {
      body();
      endProgram();
    } catch (const ProgramEnd&) {
      throw;  // the ways out, to the end sequence below
    } catch (const std::bad_alloc&) {
      fatalError(ErrorNumber::outOfMemory);
    } catch (...) {
      // Any other exception, whether a std::exception or not.
      fatalError(ErrorNumber::internalError);
    }
  } catch (const ProgramEnd& end) {
    return endPath.runEndSequence(end);
  }
  return 0;
}

}  // namespace crform
