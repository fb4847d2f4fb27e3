#include "console/runtime_error.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "console/error_numbers.hpp"
#include "console/keyboard.hpp"
#include "console/std_streams.hpp"
#include "console/text_screen.hpp"

namespace crform {
namespace {

struct Message {
  int number;
  std::string_view text;
};

constexpr Message kMessages[] = {
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
};

std::string hex4(std::uint16_t v) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
  return buf;
}

// Steps of one group run in order; a step that fails has reported its error
// (the report is on the screen by now) and the group starts again, so the
// steps that come after it still run. A failing channel frees itself before
// it reports, so each pass has fewer channels to close.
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

RuntimeError::RuntimeError(TextScreen& screen, Keyboard& keyboard, StdStreams& streams)
    : screen_(screen), keyboard_(keyboard), streams_(streams) {}

std::string_view RuntimeError::messageText(int number) {
  for (const Message& m : kMessages) {
    if (m.number == number) return m.text;
  }
  return "Unprintable error";
}

void RuntimeError::fatalError(int number, CallSite where) {
  reason_ = {EndReason::Kind::error, number};
  const ErrorPosition pos = ErrorPosition::of(where);
  std::string report;
  report += "\r\n";
  report += messageText(number);
  report += " in ";
  report += "module ";
  report += moduleName;
  report += " at address ";
  report += hex4(pos.segment) + ":" + hex4(pos.offset);
  report += "\r\n";
  writeReport(report);
  throw ProgramEnd{reason_};
}

void RuntimeError::userBreak() {
  keyboard_.discardTypeAhead();
  reason_ = {EndReason::Kind::userBreak, 0};
  writeReport("*Break*");
  throw ProgramEnd{reason_};
}

void RuntimeError::endProgram() {
  throw ProgramEnd{EndReason{}};
}

void RuntimeError::addEndStep(EndGroup group, std::function<void()> step) {
  (group == EndGroup::channels ? channelSteps_ : deviceSteps_).push_back(std::move(step));
}

// Report text goes to standard output as plain characters. At the console it
// lands at the cursor, keeping each cell's colours, with CR and LF acting as
// on a teletype.
void RuntimeError::writeReport(std::string_view bytes) {
  if (!streams_.stdoutIsConsole()) {
    streams_.writeStdout(bytes);
    return;
  }
  for (char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    Position p = screen_.cursor();
    if (c == '\r') {
      screen_.placeCursor({p.row, 1});
    } else if (c == '\n') {
      reportLineEnd();
    } else {
      if (p.column > TextScreen::columns) {
        screen_.placeCursor({p.row, 1});
        reportLineEnd();
        p = screen_.cursor();
      }
      screen_.putCellKeepColours(p.row, p.column, c);
      screen_.placeCursor({p.row, p.column + 1});
    }
  }
}

// Down one row; on the last row the whole screen scrolls instead. While the
// key label line is shown its row is not used, so nothing written there is
// lost when the program end blanks it.
void RuntimeError::reportLineEnd() {
  const Position p = screen_.cursor();
  const int lastRow = screen_.keyLabelsShown() ? TextScreen::textRows : TextScreen::rows;
  if (p.row < lastRow) {
    screen_.placeCursor({p.row + 1, p.column});
  } else if (screen_.keyLabelsShown()) {
    screen_.advanceLine();
    screen_.placeCursor({TextScreen::textRows, p.column});
  } else {
    screen_.scrollWholeScreen();
  }
}

void RuntimeError::closingKeyWait() {
  writeReport("\r\nHit any key to return to system");
  keyboard_.present();
  if (closingPauseMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(closingPauseMs_));
  keyboard_.discardTypeAhead();
  (void)keyboard_.nextKey();
  writeReport("\r\n");
}

int RuntimeError::runEndSequence(const ProgramEnd& end) {
  reason_ = end.reason;
  runGroup(channelSteps_, [&](const ProgramEnd& again) { reason_ = again.reason; });
  runGroup(deviceSteps_, [&](const ProgramEnd& again) { reason_ = again.reason; });
  if (reason_.kind != EndReason::Kind::none && streams_.stdinIsConsole() &&
      streams_.stdoutIsConsole()) {
    try {
      closingKeyWait();
    } catch (const ProgramEnd&) {
      // The keyboard went away during the wait; there is nothing left to wait for.
    }
  }
  screen_.atProgramEnd();
  keyboard_.present();
  return 0;
}

int runProgram(RuntimeError& errors, const std::function<void()>& body) {
  try {
    try {
      body();
      errors.endProgram();
    } catch (const std::bad_alloc&) {
      errors.fatalError(error::outOfMemory);
    } catch (const std::exception&) {
      errors.fatalError(error::internalError);
    }
  } catch (const ProgramEnd& end) {
    return errors.runEndSequence(end);
  }
  return 0;
}

}  // namespace crform
