#pragma once
// A whole Console on real host files in a temporary directory, seen through
// a fault-injecting seam, for tests of the file channels and the record file.
// Standard input is not the console, so an error ends without a key wait.

#include <functional>
#include <memory>
#include <string>

#include "console/console.hpp"
#include "tests/error_number_print.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/fake_sound.hpp"
#include "tests/fakes.hpp"

namespace crform::testing {

struct ChannelRig {
  RecordingDisplay display;
  ScriptedKeys keys;
  FakeStreams streams;
  TestHostFiles files;
  FaultyHostFiles faulty{files};
  RecordingTone tone;
  ManualClock clock;
  std::unique_ptr<Console> console;

  ChannelRig() {
    streams.stdinConsole = false;
    build();
  }

  // Rebuilds the console, e.g. after changing the stream flags.
  void build() {
    console.reset();
    console = std::make_unique<Console>(PlatformSeams{display, keys, streams, faulty, tone, clock});
    console->endPath.setClosingPause(0);
  }

  FileChannels& channels() { return console->channels; }

  // Runs body as a program; returns the error number it ended with (none
  // for the normal end).
  ErrorNumber run(const std::function<void()>& body) {
    console->run(body);
    return console->endPath.endReason().errorNumber;
  }

  // The whole screen, rows joined by '\n', trailing blanks removed.
  std::string screenText() const {
    std::string out;
    for (int r = 1; r <= TextScreen::rows; ++r) {
      std::string row = console->screen.rowText(r);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row + "\n";
    }
    return out;
  }
};

// Runs body in a child process (after prepare, e.g. giving up privileges) and
// returns what body returned, or -1 when the child did not exit normally.
int inChildProcess(const std::function<void()>& prepare, const std::function<int()>& body);

// Gives up root's privileges in this process (a read-only file is then
// read-only); does nothing for an ordinary user.
void becomeOrdinaryUser();

}  // namespace crform::testing
