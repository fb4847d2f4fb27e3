#include "platform/door/door_last_screen.hpp"

#include <algorithm>
#include <climits>

namespace crform::platform::door {

std::int64_t holdEndMs(std::int64_t nowMs, std::int64_t timeEndMs, std::int64_t minuteMs) {
  const std::int64_t least = nowMs + minuteMs / kHoldLeastDivisor;
  return std::max(least, std::min(nowMs + minuteMs, timeEndMs));
}

HoldEnd holdForKey(KeySource& keys, std::int64_t untilMs, const std::function<void()>& shown,
                   const std::function<std::int64_t()>& now) {
  keys.discardTypeAhead();
  shown();
  for (;;) {
    if (keys.interrupted() || keys.stopAsked()) return HoldEnd::lineGone;
    if (keys.keyWaiting()) return keys.nextKey() ? HoldEnd::key : HoldEnd::lineGone;
    const std::int64_t left = untilMs - now();
    if (left <= 0) return HoldEnd::limit;
    keys.awaitKey(static_cast<int>(std::min<std::int64_t>(left, INT_MAX / 2)));
  }
}

std::string_view holdEndText(HoldEnd end) {
  switch (end) {
    case HoldEnd::key: return "a key";
    case HoldEnd::limit: return "the limit";
    case HoldEnd::lineGone: return "a hang-up";
  }
  return {};
}

}  // namespace crform::platform::door
