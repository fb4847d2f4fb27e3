#pragma once
// What a key source needs of the display while it waits for keys.

namespace crform::platform {

class TerminalView {
 public:
  virtual ~TerminalView() = default;
  // Called whenever a wait woke for a signal. Takes both signal flags, the
  // resize and the going on after a stop, and where either was set draws
  // the last frame again in full, taking nothing the terminal shows for
  // granted; one redraw serves both. True when it drew.
  virtual bool redrawAfterSignals() = 0;
  // False while the terminal is too small to show the screen.
  virtual bool showsScreen() const = 0;
};

}  // namespace crform::platform
