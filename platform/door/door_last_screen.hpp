#pragma once
// The door's last screen, held until the caller has read it. A BBS draws
// its own screen the moment a door ends, so the farewell, or the line that
// says why the door closed, would be gone before the caller saw it: the door
// waits for a key first, with kHoldLine on the bottom row saying so, at most
// a minute and never past the caller's time left, except that a caller
// whose time ran out (the one way out the time left cannot wait for) still
// gets kHoldLeastMinutes of a minute to read why. A hang-up or a stop
// request ends the wait at once.
//
// The keys typed before the last screen showed are dropped first: they were
// typed at the screen before (the Enter of the last answer pressed twice, a
// key during the farewell's tune) and would end the wait before the caller
// read anything.

#include <cstdint>
#include <functional>
#include <string_view>

#include "console/key_source.hpp"

namespace crform::platform::door {

inline constexpr std::string_view kHoldLine = "Press a key to return to the board.";
// The least a hold lasts, as a share of a minute: ten seconds.
inline constexpr std::int64_t kHoldLeastDivisor = 6;

enum class HoldEnd : std::uint8_t {
  key,       // the caller pressed one
  limit,     // no key came in time
  lineGone,  // a hang-up, the caller's input ended, or a stop request
};

// When a hold that starts at nowMs ends: a minute (minuteMs) on, but never
// past timeEndMs, the end of the caller's time; at least a sixth of a
// minute on.
std::int64_t holdEndMs(std::int64_t nowMs, std::int64_t timeEndMs, std::int64_t minuteMs);

// Drops the keys typed ahead, calls shown (which puts kHoldLine up), then
// waits for the next key of keys until untilMs on now's clock.
HoldEnd holdForKey(KeySource& keys, std::int64_t untilMs, const std::function<void()>& shown,
                   const std::function<std::int64_t()>& now);

// Words for a log: "a key", "the limit", "a hang-up".
std::string_view holdEndText(HoldEnd end);

}  // namespace crform::platform::door
