#pragma once
// The Display when the process has no terminal at all (standard output
// redirected and no controlling terminal): the screen lives only in memory,
// as the last frame shown, and the bell is silent.

#include <optional>

#include "console/display.hpp"
#include "platform/terminal_output.hpp"

namespace crform::platform {

class MemoryDisplay : public Display {
 public:
  void show(const TextScreen& screen) override { last_ = Frame::of(screen); }
  void bell() override {}

  // The last frame shown, if any.
  const std::optional<Frame>& lastFrame() const { return last_; }

 private:
  std::optional<Frame> last_;
};

}  // namespace crform::platform
