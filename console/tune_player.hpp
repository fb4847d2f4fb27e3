#pragma once
// The tune player: reads a tune text into tone and silent parts, queues them,
// and plays them on the tone output from its own clock thread, one part after
// another at ticks of the sound clock, while the program goes on.
//
// Threads: the program's thread reads tunes and queues parts; the clock
// thread takes parts from the front of the queue at tick boundaries and is
// the only one that talks to the tone output, holding the mutex while it
// does, so that each tick is handled whole. They share the Sound object
// below, every field under its one mutex, and nothing else.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "console/music_string.hpp"
#include "console/sound_clock.hpp"

namespace crform {

class ToneOutput;

class TunePlayer {
 public:
  static constexpr std::size_t queueCapacity = 38;

  // silence() belongs to the device group of end steps.
  TunePlayer(ToneOutput& tone, SoundClock& clock);
  TunePlayer(const TunePlayer&) = delete;
  TunePlayer& operator=(const TunePlayer&) = delete;
  ~TunePlayer();

  // Reads the tune, queues its parts and starts the sound. In foreground mode
  // returns once at most one tone part is still queued and the part playing
  // has at most one tick left; in background mode at once. A refused command
  // is error 5.
  void play(std::string_view tune);
  // Stops the tone at once and drops every queued part.
  void silence();
  // Returns once nothing is playing or queued (the bell waits on this).
  void waitUntilFinished();

  // Called on the program's thread at the start of every play(), before it
  // may wait: the console brings the display up to date there, so what was
  // drawn before the tune shows while it sounds.
  void setBeforePlay(std::function<void()> beforePlay) { beforePlay_ = std::move(beforePlay); }

 private:
  // What the two threads share.
  struct Sound {
    std::mutex mutex;
    std::condition_variable clockWake;    // the clock thread waits on this
    std::condition_variable programWake;  // the program's thread waits on this

    std::deque<TunePart> queue;  // parts not yet started
    int queuedTones = 0;         // tone parts in the queue
    Tick ticksLeft = 0;          // of the part playing; 0 when none plays
    // Set by the clock thread on a tick where both counts were low enough for
    // the foreground wait, so a wait woken late after several ticks still
    // ends at the first such tick's state.
    bool foregroundMet = false;

    bool sounding = false;  // the clock plays parts, from the start until the queue runs dry
    Tick nextTick = 0;      // while sounding: the next tick the clock thread handles
    bool partPlaying = false;
    Tick partEnd = 0;  // the tick on which the part playing ends

    bool outputBusy = false;    // the output still wants ticks after the last part
    bool cutPending = false;    // silence() asked for the tone to stop at once
    bool clockStarted = false;  // the clock thread has reached its first wait
    bool closing = false;       // the player is being destroyed
  };

  void queuePart(std::unique_lock<std::mutex>& lock, const TunePart& part);
  void startSound(std::unique_lock<std::mutex>& lock);
  void runClock();
  void handleTick(Tick tick);

  ToneOutput& tone_;
  SoundClock& clock_;
  TuneSettings settings_;  // the program's thread only
  std::function<void()> beforePlay_;
  Sound sound_;
  std::thread clockThread_;
};

}  // namespace crform
