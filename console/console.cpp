#include "console/console.hpp"

#include "console/display.hpp"
#include "console/key_source.hpp"
#include "console/std_streams.hpp"
#include "console/tone_output.hpp"

namespace crform {

Console::Console(PlatformSeams s)
    : seams(s),
      keyboard(seams.keys, seams.streams, screen, [this] { present(); }),
      endPath(screen, keyboard, seams.streams, [this] { present(); }),
      editor(screen, keyboard),
      input(screen, editor),
      channels(seams.files),
      tune(seams.tone, seams.clock) {
  if (!seams.streams.stdoutIsConsole()) screen.redirectPrintedText(&seams.streams);
  // The end sequence closes every channel (writing what their buffers still
  // hold), then silences the tone.
  endPath.addEndStep(EndGroup::channels, [this] { channels.closeAll(); });
  endPath.addEndStep(EndGroup::devices, [this] { tune.silence(); });
  // Printed text is out before a file operation that may wait too.
  channels.setBeforeHostCall([this] { seams.streams.flushStdout(); });
  // The screen shows before anything waits: a tune, and the bell, which
  // waits for a tune that is still playing.
  tune.setBeforePlay([this] { present(); });
  tune.setStopCheck([this] { return seams.keys.stopAsked(); });
  channels.setStopCheck([this] { return seams.keys.stopAsked(); });
  screen.setBellHandler([this] {
    present();
    tune.waitUntilFinished();
    seams.display.bell();
  });
}

void Console::present() {
  // Printed text held back for a redirected standard output goes out before
  // anything waits, as the screen does.
  seams.streams.flushStdout();
  if (screen.generation() == shownGeneration_) return;
  shownGeneration_ = screen.generation();
  seams.display.show(Frame::of(screen));
  if (!firstFrameShown_) {
    firstFrameShown_ = true;
    seams.tone.firstFrameShown();
  }
}

int Console::run(const std::function<void()>& body) {
  return runProgram(endPath, body);
}

}  // namespace crform
