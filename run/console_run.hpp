#pragma once
// The one way both runs (local_run.hpp, door_run.hpp) put the console up,
// run the application on it and take it down again, so that the order of
// those steps is written once.

#include <functional>
#include <memory>

namespace crform {

class Console;
class Display;
class KeySource;
class StdStreams;
class HostFiles;
class SoundClock;
class ToneOutput;

namespace run {

// What a run has built for its console, all but the tone output, which is
// opened with the console.
struct RunSeams {
  Display& display;
  KeySource& keys;
  StdStreams& streams;
  HostFiles& files;
  SoundClock& clock;
};

// The program run on a console: the application and its driver.
using ConsoleApplication = std::function<void(Console&)>;

// Opens the tone output (openTone) and builds the console on it and on
// seams, both with the job-control signals blocked; runs application as the
// console's whole program; takes the console down, then calls giveBack (the
// line's restore), and closes the tone output last. Answers the console's
// exit status.
int runOnConsole(const RunSeams& seams,
                 const std::function<std::unique_ptr<ToneOutput>()>& openTone,
                 const ConsoleApplication& application, const std::function<void()>& giveBack);

}  // namespace run
}  // namespace crform
