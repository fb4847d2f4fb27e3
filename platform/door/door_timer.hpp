#pragma once
// The door's two limits: the caller's time left on the board (the drop
// file's minutes left) and the time without a key (--idle, 5 minutes by
// default). A minute before either runs out the caller is warned, once (the
// idle warning again after every key); when one runs out the door ends, with
// a line that says why.
//
// DoorTimer is pure: the times go in as milliseconds of a monotonic clock.
// DoorTimedKeys puts it around the door's key source: only the keys it hands
// to the program count as the caller's (the answers to the door's own
// questions are never keys); while the program waits for a key it wakes for
// a warning or the end, shows it through a notice (a line over the bottom
// row, terminal_display.hpp), takes the warning off at the next key, and
// once a limit has run out reports interrupted(), so that the program ends
// as on a hang-up: nothing more written, the record file whole or absent.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/key_source.hpp"

namespace crform::platform::door {

inline constexpr std::int64_t kMinuteMs = 60 * 1000;
// How long before a limit the caller is warned.
inline constexpr std::int64_t kWarningMs = kMinuteMs;

enum class DoorLimit : std::uint8_t { timeLeft, idle };

// The warning line, a minute before the limit or `seconds` before a short
// one, and the closing line, as the caller reads them.
std::string warningText(DoorLimit limit, std::optional<std::int64_t> seconds = std::nullopt);
std::string endText(DoorLimit limit);

class DoorTimer {
 public:
  // Starts at startMs with timeLeftMs on the board and idleMs allowed
  // without a key; each warning comes warningMs before its limit, or half
  // way for a limit shorter than twice that (so that --idle 1 does not warn
  // at once, and again right after every key).
  DoorTimer(std::int64_t startMs, std::int64_t timeLeftMs, std::int64_t idleMs,
            std::int64_t warningMs = kWarningMs);

  // A key of the caller's at nowMs: the idle time starts again.
  void keyPressed(std::int64_t nowMs);
  // The limit that has run out at nowMs (the time left first, where both).
  std::optional<DoorLimit> expired(std::int64_t nowMs) const;
  // A warning due at nowMs that has not been given: taken, so it is given
  // once (the idle one once per stretch without a key). The time left's
  // first, where both are due.
  std::optional<DoorLimit> takeWarning(std::int64_t nowMs);
  // When the next warning or the end is due, at or after nowMs.
  std::int64_t nextDue(std::int64_t nowMs) const;
  // The warning line for the limit, with the time it gives.
  std::string warningLine(DoorLimit limit) const;

 private:
  std::int64_t warningMs_;
  std::int64_t timeLeadMs_;
  std::int64_t idleLeadMs_;
  std::int64_t timeEnd_;
  std::int64_t idleMs_;
  std::int64_t idleEnd_;
  bool timeWarned_ = false;
  bool idleWarned_ = false;
};

// What the timed key source shows: a notice line, or none (nullopt: the
// bottom row as the program has it).
using NoticeShown = std::function<void(const std::optional<std::string>&)>;

class DoorTimedKeys : public KeySource {
 public:
  // keys is the door's key source, notice shows the lines, now is the
  // clock the timer runs on (monotonicMs in the door).
  DoorTimedKeys(KeySource& keys, DoorTimer timer, NoticeShown notice,
                std::function<std::int64_t()> now);

  std::optional<Key> nextKey() override;
  bool keyWaiting() override;
  void discardTypeAhead() override { keys_.discardTypeAhead(); }
  bool interrupted() const override { return ended_.has_value() || keys_.interrupted(); }
  bool stopAsked() const override { return keys_.stopAsked(); }
  void awaitKey(int milliseconds) override;

  // The limit that ended the door, if one did.
  const std::optional<DoorLimit>& ended() const { return ended_; }

 private:
  // Warns or ends where it is due; false once ended.
  bool check();
  // A key was taken: it counts, and a warning goes.
  Key taken(Key key);

  KeySource& keys_;
  DoorTimer timer_;
  NoticeShown notice_;
  std::function<std::int64_t()> now_;
  bool warningShown_ = false;
  std::optional<DoorLimit> ended_;
};

}  // namespace crform::platform::door
