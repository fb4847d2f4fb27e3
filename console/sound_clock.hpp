#pragma once
// CONTRACT HEADER (to be completed by its author).

namespace crform {

class SoundClock {
 public:
  virtual ~SoundClock() = default;
};

}  // namespace crform
