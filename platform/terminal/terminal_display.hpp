#pragma once
// The Display on a terminal line (the local terminal's session, a BBS
// caller's connection): one write per frame, through the renderer
// (terminal_renderer.hpp), with the line's restore sequence kept up to date
// with what the renderer has sent.
//
// Where the start query's answers are still to come when the first frame is
// drawn, what they decide (the cursor's style and how it goes back, the key
// mode) is taken later, with settle(); a frame that shows the cursor waits
// for them first (awaitingAnswers(), asked by draw()).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_line.hpp"
#include "platform/terminal/terminal_renderer.hpp"
#include "platform/terminal/terminal_view.hpp"

namespace crform::platform {

class TerminalDisplay : public Display, public TerminalView {
 public:
  // Takes the terminal: the restore sequence set, then autowrap off where
  // the line runs without it, the keypad-transmit mode and the key mode
  // switched on (caps.autowrapOff, caps.keypadTransmit, caps.keyModeOn,
  // which also become the line's start sequence). On a line that joins the
  // start to the first frame (TerminalLine::joinsStartToFirstFrame) they
  // go out in the first frame's write, before its bytes.
  TerminalDisplay(TerminalLine& line, TerminalCapabilities caps, GlyphSet glyphs);

  // Drawn whole where the terminal was resized or taken back after a stop
  // since the last look (also while no key was awaited: a tune, a long
  // print); otherwise only what changed.
  // The start query's answers are still to come, and settle() will bring
  // what they decide. Before the first frame; awaitAnswers is called once,
  // before the first frame that shows the cursor, where they have not been
  // settled by then (it reads them and calls settle()).
  void awaitingAnswers(std::function<void()> awaitAnswers);
  // The capabilities as the answers decide them, in place of those given at
  // the start, which had no key mode (or the one the answers cannot
  // change), taken by the renderer (TerminalRenderer::setCapabilities):
  // the key mode's off bytes go into the restore sequence, then its on
  // bytes out, and both into the start sequence. No frame drawn so far
  // changes (none showed the cursor).
  void settle(TerminalCapabilities caps);

  void show(const Frame& frame) override;
  void bell() override;
  bool redrawAfterSignals() override;
  bool showsScreen() const override { return renderer_.fits(); }

  // A line shown over the bottom row (a BBS door's warning), in every frame
  // from now on, until it is taken off (nullopt); the row as the screen has
  // it comes back then. What the renderer sent is always what it compares
  // the next frame with.
  void setNotice(const std::optional<std::string>& text);
  // Lines over the bottom rows in the same way, the last on the bottom row
  // (a door's reason for ending above its last line); none: the rows as
  // the screen has them.
  void setNoticeLines(const std::vector<std::string>& lines);

  // Bytes that are no part of the screen (a BBS client's music string),
  // sent as they are after what was drawn so far.
  void sendRaw(std::string_view bytes);

 private:
  TerminalSize currentSize() const;
  void send(const std::string& bytes);
  // Writes bytes to the line, after the held start bytes, if any.
  void out(std::string_view bytes);
  std::string startSequence() const;
  void updateRestore();
  // The renderer's bytes for the frame, after forget() where asked.
  std::string draw(const Frame& frame, TerminalSize size, bool forget = false);
  // The frame as the terminal is to show it: with the notice, if any.
  Frame shown(const Frame& frame) const;

  TerminalLine& line_;
  TerminalCapabilities caps_;
  TerminalRenderer renderer_;
  bool awaiting_ = false;
  std::function<void()> awaitAnswers_;
  std::optional<Frame> last_;
  std::vector<std::string> notice_;
  std::string restore_;
  // The start bytes, held for the first write on a line that joins them to
  // it; dropped if nothing is ever drawn.
  std::string heldStart_;
};

}  // namespace crform::platform
