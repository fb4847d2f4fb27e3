#include "console/tune_queue.hpp"

namespace crform {

void TuneQueue::push(const TunePart& part) {
  parts_.push_back(part);
  if (part.isTone()) ++queuedTones_;
}

bool TuneQueue::start(Tick first) {
  if (sounding_ || parts_.empty()) return false;
  sounding_ = true;
  due_ = first;
  partEnd_ = first;
  return true;
}

ToneSwitch TuneQueue::tick(Tick t) {
  if (!sounding_ || t < due_) return {};
  due_ = t + 1;
  ToneSwitch result;
  if (t >= partEnd_) {
    if (parts_.empty()) {
      sounding_ = false;
      result = ToneSwitch::off();
    } else {
      const TunePart part = parts_.front();
      parts_.pop_front();
      partEnd_ = t + part.ticks;
      if (part.isTone()) {
        --queuedTones_;
        result = ToneSwitch::tone(part.frequency);
      } else {
        result = ToneSwitch::silent();
      }
    }
  }
  ticksLeft_ = sounding_ ? partEnd_ - t : 0;
  if (countsLow()) foregroundMet_ = true;
  return result;
}

void TuneQueue::clear() {
  parts_.clear();
  queuedTones_ = 0;
  ticksLeft_ = 0;
  sounding_ = false;
}

}  // namespace crform
