#include "console/tune_player.hpp"

#include <algorithm>

#include "console/program_end.hpp"
#include "console/tone_output.hpp"

namespace crform {

TunePlayer::TunePlayer(ToneOutput& tone, SoundClock& clock) : tone_(tone), clock_(clock) {}

// The clock thread begins with the first tune, so a program start never
// waits for it, and a run that plays nothing never has it.
void TunePlayer::startClock() {
  if (clockThread_ || silentClock_) return;
  clockThread_ = clock_.startThread([this] { runClock(); });
  if (!clockThread_) {
    silentClock_ = true;
    return;
  }
  // Once the clock thread sleeps on the clock, every later wake reaches it
  // through the clock (which a manual clock in tests relies on).
  std::unique_lock lock(sound_.mutex);
  sound_.programWake.wait(lock, [this] { return sound_.phase != Phase::starting; });
}

TunePlayer::~TunePlayer() {
  if (!clockThread_) return;
  {
    std::unique_lock lock(sound_.mutex);
    sound_.phase = Phase::closing;
    if (sound_.queue.sounding() || sound_.output != Output::quiet) sound_.output = Output::cutAsked;
    clock_.notify(sound_.clockWake);
  }
  clockThread_->join();
}

void TunePlayer::play(std::string_view tune) {
  if (beforePlay_) beforePlay_();
  {
    const std::lock_guard lock(sound_.mutex);
    checkStop();
    if (sound_.stopped) return;
  }
  // The tune is read once, whole, before anything is queued. A tune refused
  // part-way still queues (and may sound) the parts before the refusal, as
  // it always has; only the output's view of the whole tune waits for the
  // reading to come out whole.
  const TuneSettings before = settings_;
  const TuneReading reading = readTune(tune, settings_);
  if (!reading.refused) tone_.tuneStarts(tune, before);
  startClock();
  // A part that finds the queue full waits for room.
  for (const TunePart& part : reading.parts) {
    std::unique_lock lock(sound_.mutex);
    if (!queuePart(lock, part)) return;
  }
  if (reading.refused) fatalError(ErrorNumber::illegalFunctionCall);
  std::unique_lock lock(sound_.mutex);
  startSound(lock);
  if (settings_.background) return;
  sound_.queue.watchForeground();
  while (!sound_.queue.foregroundReached() && !sound_.stopped) waitForSound(lock);
}

void TunePlayer::silence() {
  std::unique_lock lock(sound_.mutex);
  const bool sounding = sound_.queue.sounding();
  sound_.queue.clear();
  // Without a clock thread the tone output has heard nothing to cut.
  if (!clockThread_ || (!sounding && sound_.output == Output::quiet)) return;
  sound_.output = Output::cutAsked;
  clock_.notify(sound_.clockWake);
  // Returns once the clock thread has told the output.
  while (sound_.output == Output::cutAsked) clock_.waitUntil(lock, sound_.programWake, noDeadline);
}

void TunePlayer::waitUntilFinished() {
  std::unique_lock lock(sound_.mutex);
  while (sound_.queue.sounding() && !sound_.stopped) waitForSound(lock);
}

// Waits for room while the queue is full, starting the sound so that room
// comes. False, with the part left out, once the stop check has answered.
bool TunePlayer::queuePart(std::unique_lock<std::mutex>& lock, const TunePart& part) {
  while (sound_.queue.full() && !sound_.stopped) {
    startSound(lock);
    waitForSound(lock);
  }
  if (sound_.stopped) return false;
  // Without a clock thread the queue hears of the ticks only from the
  // program's thread: it catches up first, so that a part queued after the
  // sound has run dry begins anew, as the clock thread would have it.
  if (silentClock_) handDueTicks(clock_.now(), false);
  sound_.queue.push(part);
  return true;
}

// The first queued part begins at the clock's next tick.
void TunePlayer::startSound(std::unique_lock<std::mutex>&) {
  if (sound_.queue.start(clock_.now() + 1)) clock_.notify(sound_.clockWake);
}

void TunePlayer::waitForSound(std::unique_lock<std::mutex>& lock) {
  if (silentClock_) {
    keepTimeInSilence(lock);
  } else {
    clock_.waitUntil(lock, sound_.programWake, noDeadline);
  }
}

// The clock thread's work for the program's thread that has none: sleeps
// to the queue's next tick (and asks the stop check at least every
// kStopCheckTicks, as the clock thread does), then hands the queue every
// tick that has come, telling the tone output nothing.
void TunePlayer::keepTimeInSilence(std::unique_lock<std::mutex>& lock) {
  TuneQueue& queue = sound_.queue;
  if (!queue.sounding()) return;
  Tick deadline = queue.due();
  if (stopAsked_) deadline = std::min(deadline, clock_.now() + kStopCheckTicks);
  if (deadline > clock_.now()) clock_.waitUntil(lock, sound_.programWake, deadline);
  handDueTicks(clock_.now(), false);
  checkStop();
}

void TunePlayer::handDueTicks(Tick now, bool toTheTone) {
  TuneQueue& queue = sound_.queue;
  while (queue.sounding() && queue.due() <= now) {
    const Tick tick = queue.due();
    const ToneSwitch change = queue.tick(tick);
    if (toTheTone && change.changes()) tell([&] { tone_.switchAt(tick, change.divisor()); });
  }
}

void TunePlayer::checkStop() {
  if (!sound_.stopped && stopAsked_ && stopAsked_()) sound_.stopped = true;
}

template <typename Call>
void TunePlayer::tell(Call call) {
  if (sound_.toneFailed) return;
  try {
    call();
  } catch (...) {
    sound_.toneFailed = true;
  }
}

// The clock thread: while sounding it hands the queue every tick in turn,
// sleeping to each tick's absolute deadline, so a late wake catches up and
// never shifts the ticks after it.
void TunePlayer::runClock() {
  std::unique_lock lock(sound_.mutex);
  sound_.phase = Phase::running;
  sound_.programWake.notify_all();
  TuneQueue& queue = sound_.queue;
  for (;;) {
    if (sound_.output == Output::cutAsked) {
      tell([this] { tone_.cut(clock_.now()); });
      sound_.output = Output::quiet;
      clock_.notify(sound_.programWake);
    }
    if (sound_.phase == Phase::closing) return;

    const Tick now = clock_.now();
    const bool wasSounding = queue.sounding();
    handDueTicks(now, true);
    if (wasSounding || sound_.output == Output::draining) {
      bool draining = false;
      tell([&] { draining = tone_.advance(now); });
      sound_.output = draining ? Output::draining : Output::quiet;
      clock_.notify(sound_.programWake);
    }

    Tick deadline = noDeadline;
    if (queue.sounding()) {
      deadline = queue.due();
      // While a tune sounds, the stop check is asked at least this often.
      if (stopAsked_ && !sound_.stopped) {
        checkStop();
        if (sound_.stopped) {
          clock_.notify(sound_.programWake);
        } else {
          deadline = std::min(deadline, now + kStopCheckTicks);
        }
      }
    } else if (sound_.output == Output::draining) {
      deadline = now + 1;
    }
    clock_.waitUntil(lock, sound_.clockWake, deadline);
  }
}

}  // namespace crform
