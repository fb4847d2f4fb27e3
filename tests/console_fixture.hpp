#pragma once
// A whole Console on fakes: scripted keys, a recording display, captured
// standard output, test host files and sound.

#include <memory>
#include <string>

#include "console/console.hpp"
#include "tests/error_number_print.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/fake_sound.hpp"
#include "tests/fakes.hpp"

namespace crform::testing {

struct TestConsole {
  RecordingDisplay display;
  ScriptedKeys keys;
  FakeStreams streams;
  TestHostFiles files;
  RecordingTone tone;
  ManualClock clock;
  std::unique_ptr<Console> console;

  // clockStep: the manual clock's step (see ManualClock).
  explicit TestConsole(Tick clockStep = 1) : clock(clockStep) { build(); }

  // Rebuilds the console, e.g. after changing the stream flags.
  void build() {
    console = std::make_unique<Console>(PlatformSeams{display, keys, streams, files, tone, clock});
    console->endPath.setClosingPause(0);
  }

  TextScreen& screen() { return console->screen; }

  // Runs body as a program; returns its exit code.
  int run(const std::function<void()>& body) { return console->run(body); }

  // The screen's row as UTF-8 glyphs, trailing blanks removed.
  std::string row(int r) const;
  // The foreground numbers of a row, one character per cell: '0'-'f' for
  // 0-15, 'g'-'v' for the same colours blinking (16-31).
  std::string colours(int r) const;
};

// A whole Console on host files of the test's choosing (the real ones, in a
// temporary tree), with fakes for the rest. Standard input is no console, so
// an error ends the run without waiting for a key.
struct ConsoleOnHostFiles {
  RecordingDisplay display;
  ScriptedKeys keys;
  FakeStreams streams;
  RecordingTone tone;
  ManualClock clock;
  std::unique_ptr<Console> console;

  explicit ConsoleOnHostFiles(HostFiles& files, bool stdoutConsole = true) {
    streams.stdinConsole = false;
    streams.stdoutConsole = stdoutConsole;
    console = std::make_unique<Console>(PlatformSeams{display, keys, streams, files, tone, clock});
    console->endPath.setClosingPause(0);
  }
};

}  // namespace crform::testing
