#include "console/tune_player.hpp"

#include "console/program_end.hpp"
#include "console/tone_output.hpp"

namespace crform {

TunePlayer::TunePlayer(ToneOutput& tone, SoundClock& clock) : tone_(tone), clock_(clock) {
  clockThread_ = std::thread([this] { runClock(); });
  // Once the clock thread sleeps on the clock, every later wake reaches it
  // through the clock (which a manual clock in tests relies on).
  std::unique_lock lock(sound_.mutex);
  sound_.programWake.wait(lock, [this] { return sound_.clockStarted; });
}

TunePlayer::~TunePlayer() {
  {
    std::unique_lock lock(sound_.mutex);
    sound_.closing = true;
    if (sound_.sounding || sound_.outputBusy) sound_.cutPending = true;
    clock_.notify(sound_.clockWake);
  }
  clockThread_.join();
}

void TunePlayer::play(std::string_view tune) {
  if (beforePlay_) beforePlay_();
  MusicString reader(tune);
  CommandParts parts;
  for (;;) {
    const MusicString::Step step = reader.next(settings_, parts);
    if (step == MusicString::Step::end) break;
    if (step == MusicString::Step::refused) fatalError(ErrorNumber::illegalFunctionCall);
    // A note whose second part finds the queue full waits for room with its
    // first part already queued; the command is not read again, so no part
    // is ever queued twice.
    for (int i = 0; i < parts.count; ++i) {
      std::unique_lock lock(sound_.mutex);
      queuePart(lock, parts.part[i]);
    }
  }
  std::unique_lock lock(sound_.mutex);
  startSound(lock);
  if (settings_.background) return;
  sound_.foregroundMet = false;
  while (!sound_.foregroundMet && (sound_.queuedTones > 1 || sound_.ticksLeft > 1)) {
    clock_.waitUntil(lock, sound_.programWake, noDeadline);
  }
}

void TunePlayer::silence() {
  std::unique_lock lock(sound_.mutex);
  sound_.queue.clear();
  sound_.queuedTones = 0;
  sound_.ticksLeft = 0;
  sound_.partPlaying = false;
  if (!sound_.sounding && !sound_.outputBusy && !sound_.cutPending) return;
  sound_.sounding = false;
  sound_.cutPending = true;
  clock_.notify(sound_.clockWake);
  // Returns once the clock thread has told the output.
  while (sound_.cutPending) clock_.waitUntil(lock, sound_.programWake, noDeadline);
}

void TunePlayer::waitUntilFinished() {
  std::unique_lock lock(sound_.mutex);
  while (sound_.sounding) clock_.waitUntil(lock, sound_.programWake, noDeadline);
}

// Waits for room while the queue is full, starting the sound so that room
// comes.
void TunePlayer::queuePart(std::unique_lock<std::mutex>& lock, const TunePart& part) {
  while (sound_.queue.size() >= queueCapacity) {
    startSound(lock);
    clock_.waitUntil(lock, sound_.programWake, noDeadline);
  }
  sound_.queue.push_back(part);
  if (part.isTone()) ++sound_.queuedTones;
}

// The first queued part begins at the clock's next tick.
void TunePlayer::startSound(std::unique_lock<std::mutex>&) {
  if (sound_.sounding || sound_.queue.empty()) return;
  sound_.sounding = true;
  sound_.partPlaying = false;
  sound_.nextTick = clock_.now() + 1;
  clock_.notify(sound_.clockWake);
}

// The clock thread: while sounding it handles every tick in turn, sleeping to
// each tick's absolute deadline, so a late wake catches up and never shifts
// the ticks after it.
void TunePlayer::runClock() {
  std::unique_lock lock(sound_.mutex);
  sound_.clockStarted = true;
  sound_.programWake.notify_all();
  for (;;) {
    if (sound_.cutPending) {
      tone_.cut(clock_.now());
      sound_.cutPending = false;
      sound_.outputBusy = false;
      clock_.notify(sound_.programWake);
    }
    if (sound_.closing) return;

    const Tick now = clock_.now();
    const bool wasSounding = sound_.sounding;
    while (sound_.sounding && sound_.nextTick <= now) handleTick(sound_.nextTick++);
    if (wasSounding || sound_.outputBusy) {
      sound_.outputBusy = tone_.advance(now);
      clock_.notify(sound_.programWake);
    }

    Tick deadline = noDeadline;
    if (sound_.sounding) {
      deadline = sound_.nextTick;
    } else if (sound_.outputBusy) {
      deadline = now + 1;
    }
    clock_.waitUntil(lock, sound_.clockWake, deadline);
  }
}

// One tick: the part playing may end on it, the next one then begins on it;
// with the queue empty the tone goes off and the sound stops.
void TunePlayer::handleTick(Tick tick) {
  if (sound_.partPlaying && tick >= sound_.partEnd) sound_.partPlaying = false;
  if (!sound_.partPlaying) {
    if (sound_.queue.empty()) {
      tone_.switchAt(tick, 0);
      sound_.sounding = false;
    } else {
      const TunePart part = sound_.queue.front();
      sound_.queue.pop_front();
      if (part.isTone()) --sound_.queuedTones;
      sound_.partPlaying = true;
      sound_.partEnd = tick + part.ticks;
      tone_.switchAt(tick, part.divisor());
    }
  }
  sound_.ticksLeft = sound_.partPlaying ? sound_.partEnd - tick : 0;
  if (sound_.queuedTones <= 1 && sound_.ticksLeft <= 1) sound_.foregroundMet = true;
}

}  // namespace crform
