#include "platform/terminal/terminal_display.hpp"

#include <utility>

#include "platform/signals/signals.hpp"

namespace crform::platform {

TerminalDisplay::TerminalDisplay(TerminalLine& line, TerminalCapabilities caps, GlyphSet glyphs)
    : line_(line), caps_(caps), renderer_(std::move(caps), std::move(glyphs)) {
  restore_ = renderer_.restoreSequence();
  line_.setRestoreSequence(restore_);
  const std::string start = startSequence();
  line_.setResumeSequence(start);
  if (line_.joinsStartToFirstFrame()) {
    heldStart_ = start;
  } else {
    line_.write(start);
  }
}

void TerminalDisplay::awaitingAnswers(std::function<void()> awaitAnswers) {
  awaiting_ = true;
  awaitAnswers_ = std::move(awaitAnswers);
}

void TerminalDisplay::settle(TerminalCapabilities caps) {
  awaitAnswers_ = nullptr;
  if (!awaiting_) return;  // settled already, or nothing was awaited
  awaiting_ = false;
  renderer_.setCapabilities(caps);
  const bool switchOn = caps.keyModeOn != caps_.keyModeOn;
  caps_ = std::move(caps);
  updateRestore();
  line_.setResumeSequence(startSequence());
  if (switchOn) out(caps_.keyModeOn);
}

// What takes the line at start and again after a continue.
std::string TerminalDisplay::startSequence() const {
  return caps_.autowrapOff + caps_.keypadTransmit + caps_.keyModeOn;
}

std::string TerminalDisplay::draw(const Frame& frame, TerminalSize size, bool forget) {
  if (awaitAnswers_ && frame.shape != CursorShape::hidden) {
    const std::function<void()> await = std::move(awaitAnswers_);
    awaitAnswers_ = nullptr;
    await();
  }
  if (forget) renderer_.forget();
  return renderer_.render(frame, size);
}

// The restore bytes follow what the renderer has sent; they are set before
// the bytes that make them necessary go out.
void TerminalDisplay::updateRestore() {
  std::string restore = renderer_.restoreSequence();
  if (restore != restore_) {
    restore_ = std::move(restore);
    line_.setRestoreSequence(restore_);
  }
}

TerminalSize TerminalDisplay::currentSize() const {
  TerminalSize size = line_.size();
  if (size.rows <= 0 || size.columns <= 0) size = {caps_.rows, caps_.columns};
  if (size.rows <= 0 || size.columns <= 0) size = {ScreenGrid::rows, ScreenGrid::columns};
  return size;
}

Frame TerminalDisplay::shown(const Frame& frame) const {
  if (notice_.empty()) return frame;
  // Yellow on black, the rest of each row blank.
  Frame with = frame;
  int row = ScreenGrid::rows - static_cast<int>(notice_.size()) + 1;
  for (const std::string& line : notice_) {
    for (int column = 1; row >= 1 && column <= ScreenGrid::columns; ++column) {
      const auto at = static_cast<std::size_t>(column - 1);
      const char c = at < line.size() ? line[at] : ' ';
      with.cells[ScreenGrid::cellIndex(row, column)] =
          Cell{static_cast<std::uint8_t>(c), 14, 0, false};
    }
    ++row;
  }
  return with;
}

void TerminalDisplay::show(const Frame& frame) {
  last_ = frame;
  if (!redrawAfterSignals()) send(draw(shown(*last_), currentSize()));
}

void TerminalDisplay::setNotice(const std::optional<std::string>& text) {
  setNoticeLines(text ? std::vector<std::string>{*text} : std::vector<std::string>{});
}

void TerminalDisplay::setNoticeLines(const std::vector<std::string>& lines) {
  if (lines == notice_) return;
  notice_ = lines;
  if (last_) send(draw(shown(*last_), currentSize()));
}

bool TerminalDisplay::redrawAfterSignals() {
  // Both flags are taken, whichever way this ends.
  const bool resized = signals::takeResize();
  const bool continued = signals::takeContinued();
  if (!resized && !continued) return false;
  // Nothing drawn yet: the terminal is as the program found it.
  if (!last_) return false;
  send(draw(shown(*last_), currentSize(), true));
  return true;
}

void TerminalDisplay::bell() {
  send(renderer_.bellSequence());
}

void TerminalDisplay::sendRaw(std::string_view bytes) {
  if (!bytes.empty()) out(bytes);
}

void TerminalDisplay::send(const std::string& bytes) {
  if (bytes.empty()) return;
  updateRestore();
  out(bytes);
}

void TerminalDisplay::out(std::string_view bytes) {
  if (heldStart_.empty()) {
    line_.write(bytes);
    return;
  }
  std::string joined = std::move(heldStart_);
  heldStart_.clear();
  joined += bytes;
  line_.write(joined);
}

}  // namespace crform::platform
