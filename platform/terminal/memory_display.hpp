#pragma once
// The Display when the process has no terminal at all (standard output
// redirected and no controlling terminal): the screen lives only in the
// screen model, nothing is shown and the bell is silent.

#include "console/display.hpp"

namespace crform::platform {

class MemoryDisplay : public Display {
 public:
  void show(const Frame&) override {}
  void bell() override {}
};

}  // namespace crform::platform
