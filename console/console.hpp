#pragma once
// The console services as one object graph, built on the platform's seams.
// The application's functions take the Console (and the Application record)
// and use the services they need; nothing is global.

#include "console/end_path.hpp"
#include "console/file_channels.hpp"
#include "console/keyboard.hpp"
#include "console/line_editor.hpp"
#include "console/line_input.hpp"
#include "console/text_screen.hpp"
#include "console/tune_player.hpp"

namespace crform {

class Display;
class KeySource;
class StdStreams;
class HostFiles;
class ToneOutput;
class SoundClock;

struct PlatformSeams {
  Display& display;
  KeySource& keys;
  StdStreams& streams;
  HostFiles& files;
  ToneOutput& tone;
  SoundClock& clock;
};

class Console {
 public:
  explicit Console(PlatformSeams seams);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Sends on the printed text held back for a redirected standard output,
  // and makes the display show the screen model, if it changed since last
  // time. Everything that waits (a key, the bell, a tune, the end) calls it.
  // After the first frame it tells the tone output (which may then open its
  // device without delaying the first screen).
  void present();

  // Runs body as the whole program: however it ends, the end sequence runs.
  // Returns the exit code (always 0).
  int run(const std::function<void()>& body);

  PlatformSeams seams;
  TextScreen screen;
  Keyboard keyboard;
  // Where every way out of the program ends up: the report, the end steps of
  // the services below, the closing key wait.
  EndPath endPath;
  LineEditor editor;
  LineInput input;
  FileChannels channels;
  TunePlayer tune;

 private:
  std::uint64_t shownGeneration_ = ~std::uint64_t{0};
  bool firstFrameShown_ = false;
};

}  // namespace crform
