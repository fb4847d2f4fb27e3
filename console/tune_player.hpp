#pragma once
// The tune player: reads a tune text into tone and silent parts, queues them,
// and plays them on the tone output from its own clock thread, one part after
// another at ticks of the sound clock, while the program goes on.
//
// Threads: the program's thread reads tunes and queues parts; the clock
// thread, started by the first play() through the clock (the program's clock
// blocks the signals of job control in it), hands the queue each
// tick in turn and is the only one that talks to the tone output, holding
// the mutex while it does, so that each tick is handled whole. They share
// the Sound object below, every field under its one mutex, and nothing
// else. What sounds when is the queue's business (console/tune_queue.hpp);
// this file keeps the lock, the waits and the handshakes for cutting the
// tone and closing the thread.
//
// Without a clock thread (the clock could not make one: a small address
// space, the limit on threads) the tune keeps its time in silence: the
// program's thread hands the queue its ticks itself while it waits for the
// sound, and the tone output hears nothing, so play() returns on the same
// tick as with a silent output and the bell waits as long. A tone output
// that throws on the clock thread is told nothing more: the tune goes on
// in silence there, on time.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "console/music_string.hpp"
#include "console/sound_clock.hpp"
#include "console/tune_queue.hpp"

namespace crform {

class ToneOutput;

class TunePlayer {
 public:
  // silence() belongs to the device group of end steps. No thread runs
  // until the first play().
  TunePlayer(ToneOutput& tone, SoundClock& clock);
  TunePlayer(const TunePlayer&) = delete;
  TunePlayer& operator=(const TunePlayer&) = delete;
  ~TunePlayer();

  // Reads the tune, queues its parts and starts the sound. In foreground mode
  // returns once at most one tone part is still queued and the part playing
  // has at most one tick left; in background mode at once. A refused command
  // is error 5. A tune it takes whole is first shown to the tone output
  // (ToneOutput::tuneStarts, after the before-play callback).
  void play(std::string_view tune);
  // Stops the tone at once and drops every queued part.
  void silence();
  // Returns once nothing is playing or queued (the bell waits on this).
  void waitUntilFinished();

  // Called on the program's thread at the start of every play(), before it
  // may wait: the console brings the display up to date there, so what was
  // drawn before the tune shows while it sounds.
  void setBeforePlay(std::function<void()> beforePlay) { beforePlay_ = std::move(beforePlay); }

  // Asked on the clock thread (without one, on the program's thread while
  // it waits for the sound), every kStopCheckTicks while a tune sounds
  // (and once at the start of every play()): once it answers true, every
  // wait of the program's thread for the sound ends at once, play() queues
  // no more parts and returns, and the tune goes on only until silence()
  // cuts it. The console asks whether the program has been asked to end
  // from outside or its line has hung up, so that the end does not wait for
  // the tune. It must be safe to call from any thread.
  void setStopCheck(std::function<bool()> stopAsked) { stopAsked_ = std::move(stopAsked); }
  static constexpr Tick kStopCheckTicks = 16;  // about 27 ms

 private:
  // Where the tone output stands apart from the parts.
  enum class Output : std::uint8_t {
    quiet,     // it wants no ticks beyond those of the parts
    draining,  // it still plays out what it was sent, and wants the ticks
    cutAsked,  // the program's thread waits for the clock thread to cut it
  };
  // The clock thread's life: the first play() goes on once it runs, the
  // destructor asks it to close.
  enum class Phase : std::uint8_t { starting, running, closing };

  // What the two threads share.
  struct Sound {
    std::mutex mutex;
    std::condition_variable clockWake;    // the clock thread waits on this
    std::condition_variable programWake;  // the program's thread waits on this

    TuneQueue queue;
    Output output = Output::quiet;
    Phase phase = Phase::starting;
    bool stopped = false;     // the stop check answered true
    bool toneFailed = false;  // the tone output threw: it is told nothing more
  };

  void startClock();
  bool queuePart(std::unique_lock<std::mutex>& lock, const TunePart& part);
  void startSound(std::unique_lock<std::mutex>& lock);
  // One wait of the program's thread for the sound to move on: for the
  // clock thread's word, or without one, to the next tick that matters.
  void waitForSound(std::unique_lock<std::mutex>& lock);
  void keepTimeInSilence(std::unique_lock<std::mutex>& lock);
  // Hands the queue every tick up to `now`, and each switch on to the tone
  // output if `toTheTone`.
  void handDueTicks(Tick now, bool toTheTone);
  // Asks the stop check, if there is one and it has not answered yet.
  void checkStop();
  void runClock();
  // Calls the tone output from the clock thread, unless it has thrown before.
  template <typename Call>
  void tell(Call call);

  ToneOutput& tone_;
  SoundClock& clock_;
  TuneSettings settings_;  // the program's thread only
  std::function<void()> beforePlay_;
  std::function<bool()> stopAsked_;
  Sound sound_;
  std::unique_ptr<ClockThread> clockThread_;  // the program's thread only
  bool silentClock_ = false;  // no clock thread could be made; the program's thread only
};

}  // namespace crform
