#include "console/console.hpp"

#include "console/display.hpp"
#include "console/std_streams.hpp"

namespace crform {

Console::Console(PlatformSeams s)
    : seams(s),
      screen(errorsForScreen()),
      errors(screen, keyboard, seams.streams),
      keyboard(seams.keys, seams.streams, errors, [this] { present(); }),
      editor(screen, keyboard, errors),
      input(screen, editor, errors),
      channels(seams.files, errors),
      tune(seams.tone, seams.clock, errors) {
  if (!seams.streams.stdoutIsConsole()) screen.redirectPrintedText(&seams.streams);
  // The screen shows before anything waits: a tune, and the bell, which
  // waits for a tune that is still playing.
  tune.setBeforePlay([this] { present(); });
  screen.setBellHandler([this] {
    present();
    tune.waitUntilFinished();
    seams.display.bell();
  });
}

void Console::present() {
  if (screen.generation() == shownGeneration_) return;
  shownGeneration_ = screen.generation();
  seams.display.show(Frame::of(screen));
}

int Console::run(const std::function<void()>& body) {
  return runProgram(errors, body);
}

}  // namespace crform
