#include "platform/door/door_timer.hpp"

#include <algorithm>
#include <climits>
#include <limits>
#include <utility>

namespace crform::platform::door {

std::string warningText(DoorLimit limit, std::optional<std::int64_t> seconds) {
  const std::string in = seconds ? "in " + std::to_string(*seconds) + " seconds" : "in a minute";
  switch (limit) {
    case DoorLimit::timeLeft:
      return "Your time on the board is almost up: the door closes " + in + ".";
    case DoorLimit::idle:
      return "No key for a while: the door closes " + in + " unless you press one.";
  }
  return {};
}

std::string endText(DoorLimit limit) {
  switch (limit) {
    case DoorLimit::timeLeft: return "Your time on the board is up: the door has closed.";
    case DoorLimit::idle: return "No key for too long: the door has closed.";
  }
  return {};
}

DoorTimer::DoorTimer(std::int64_t startMs, std::int64_t timeLeftMs, std::int64_t idleMs,
                     std::int64_t warningMs)
    : warningMs_(warningMs),
      timeLeadMs_(std::min(warningMs, std::max<std::int64_t>(0, timeLeftMs) / 2)),
      idleLeadMs_(std::min(warningMs, std::max<std::int64_t>(0, idleMs) / 2)),
      timeEnd_(startMs + std::max<std::int64_t>(0, timeLeftMs)),
      idleMs_(std::max<std::int64_t>(0, idleMs)),
      idleEnd_(startMs + idleMs_) {}

void DoorTimer::keyPressed(std::int64_t nowMs) {
  idleEnd_ = nowMs + idleMs_;
  idleWarned_ = false;
}

std::optional<DoorLimit> DoorTimer::expired(std::int64_t nowMs) const {
  if (nowMs >= timeEnd_) return DoorLimit::timeLeft;
  if (nowMs >= idleEnd_) return DoorLimit::idle;
  return std::nullopt;
}

std::optional<DoorLimit> DoorTimer::takeWarning(std::int64_t nowMs) {
  if (!timeWarned_ && nowMs >= timeEnd_ - timeLeadMs_) {
    timeWarned_ = true;
    return DoorLimit::timeLeft;
  }
  if (!idleWarned_ && nowMs >= idleEnd_ - idleLeadMs_) {
    idleWarned_ = true;
    return DoorLimit::idle;
  }
  return std::nullopt;
}

std::string DoorTimer::warningLine(DoorLimit limit) const {
  const std::int64_t lead = limit == DoorLimit::timeLeft ? timeLeadMs_ : idleLeadMs_;
  if (lead >= warningMs_) return warningText(limit);
  // A short limit's warning, half way: in seconds of a real minute's length.
  return warningText(limit, (lead * 60 + warningMs_ - 1) / warningMs_);
}

std::int64_t DoorTimer::nextDue(std::int64_t nowMs) const {
  std::int64_t due = std::min(timeEnd_, idleEnd_);
  if (!timeWarned_) due = std::min(due, timeEnd_ - timeLeadMs_);
  if (!idleWarned_) due = std::min(due, idleEnd_ - idleLeadMs_);
  return std::max(due, nowMs);
}

DoorTimedKeys::DoorTimedKeys(KeySource& keys, DoorTimer timer, NoticeShown notice,
                             std::function<std::int64_t()> now)
    : keys_(keys), timer_(timer), notice_(std::move(notice)), now_(std::move(now)) {}

bool DoorTimedKeys::check() {
  if (ended_) return false;
  const std::int64_t now = now_();
  if (const std::optional<DoorLimit> limit = timer_.expired(now)) {
    ended_ = limit;
    notice_(endText(*limit));
    return false;
  }
  if (const std::optional<DoorLimit> warning = timer_.takeWarning(now)) {
    notice_(timer_.warningLine(*warning));
    warningShown_ = true;
  }
  return true;
}

Key DoorTimedKeys::taken(Key key) {
  timer_.keyPressed(now_());
  if (warningShown_) {
    warningShown_ = false;
    notice_(std::nullopt);
  }
  return key;
}

std::optional<Key> DoorTimedKeys::nextKey() {
  for (;;) {
    if (!check() || keys_.interrupted()) return std::nullopt;
    if (keys_.keyWaiting()) {
      const std::optional<Key> key = keys_.nextKey();
      if (key) return taken(*key);
      return std::nullopt;  // the input has ended
    }
    const std::int64_t wait = timer_.nextDue(now_()) - now_();
    keys_.awaitKey(static_cast<int>(std::clamp<std::int64_t>(wait, 1, INT_MAX / 2)));
  }
}

bool DoorTimedKeys::keyWaiting() {
  if (!check()) return false;
  return keys_.keyWaiting();
}

void DoorTimedKeys::awaitKey(int milliseconds) {
  // Without a time of its own the wait still ends at the next warning or
  // limit: they are what happens while no key comes.
  const std::int64_t end =
      milliseconds < 0 ? std::numeric_limits<std::int64_t>::max() : now_() + milliseconds;
  for (;;) {
    if (!check() || keys_.interrupted() || keys_.keyWaiting()) return;
    const std::int64_t now = now_();
    if (now >= end) return;
    const std::int64_t wait = std::min(end, timer_.nextDue(now)) - now;
    keys_.awaitKey(static_cast<int>(std::clamp<std::int64_t>(wait, 1, INT_MAX / 2)));
  }
}

}  // namespace crform::platform::door
