#pragma once
// The sound seams for tests: a tone output that records what it is told, and
// a manual clock whose time moves only when the test's thread says so.
//
// Manual time: the clock stands still while the test's thread (the one that
// made the clock) runs. It moves when that thread steps it with advanceTo(),
// or when it waits on the clock itself (a foreground tune, the bell): then,
// once every other thread is asleep on the clock, time jumps to the earliest
// deadline, wakes whoever sleeps until then, waits for them to sleep again,
// and so on until the waiting thread is woken. Nothing sleeps in real time,
// and each tick is handled completely before the next one begins.
//
// A clock made with a step coarser than one tick jumps only to multiples of
// the step: a sleeper wakes up to a step late, as a busy machine wakes it, and
// a whole tune takes a few jumps instead of one per tick.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "console/sound_clock.hpp"
#include "console/tone_output.hpp"

namespace crform::testing {

class RecordingTone : public ToneOutput {
 public:
  struct Event {
    Tick at = 0;
    std::uint32_t divisor = 0;  // 0: silence
    bool cut = false;

    friend bool operator==(const Event&, const Event&) = default;
  };

  // A part as it sounded: the divisor (0 for silence) and its length.
  struct Sounded {
    std::uint32_t divisor = 0;
    Tick ticks = 0;

    friend bool operator==(const Sounded&, const Sounded&) = default;
  };

  void switchAt(Tick from, std::uint32_t divisor) override {
    std::lock_guard lock(mutex_);
    events_.push_back({from, divisor, false});
  }
  void cut(Tick at) override {
    std::lock_guard lock(mutex_);
    events_.push_back({at, 0, true});
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Each switch up to the next event, as a part; the last switch (which has
  // no end yet) is left out.
  std::vector<Sounded> sounded() const {
    const std::vector<Event> e = events();
    std::vector<Sounded> parts;
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
      if (!e[i].cut) parts.push_back({e[i].divisor, e[i + 1].at - e[i].at});
    }
    return parts;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

class ManualClock : public SoundClock {
 public:
  explicit ManualClock(Tick step = 1) : owner_(std::this_thread::get_id()), step_(step) {}

  Tick now() const override { return now_.load(); }

  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 Tick deadline) override {
    shared_.store(lock.mutex());
    const std::thread::id self = std::this_thread::get_id();
    if (self != owner_) {
      exitWatch().watch(this, lock.mutex());
      if (deadline <= now_.load()) {
        runnable_.insert(self);  // goes on at once
        return;
      }
      runnable_.erase(self);
      Sleeper me{self, &wake, deadline};
      sleepers_.push_back(&me);
      wakeOwner();
      while (!me.woken) wake.wait(lock);
      forget(&me);
      return;
    }
    Sleeper me{self, &wake, deadline};
    sleepers_.push_back(&me);
    try {
      driveTime(lock, me);
    } catch (...) {
      forget(&me);
      throw;
    }
    forget(&me);
  }

  void notify(std::condition_variable& wake) override {
    for (Sleeper* s : sleepers_) {
      if (s->wake == &wake) wakeUp(*s);
    }
    wake.notify_all();
  }

  // Moves time on to tick `t`, each thread that sleeps until a tick on the
  // way handled at its tick; returns once all of them sleep again.
  void advanceTo(Tick t) {
    std::mutex* shared = shared_.load();
    if (shared == nullptr) {  // nothing has ever waited on this clock
      now_.store(std::max(now_.load(), t));
      return;
    }
    std::unique_lock lock(*shared);
    std::condition_variable mine;
    waitUntil(lock, mine, t);
  }
  void advanceBy(Tick ticks) { advanceTo(now() + ticks); }

 private:
  struct Sleeper {
    std::thread::id thread;
    std::condition_variable* wake;
    Tick deadline;
    bool woken = false;
  };

  // Ends the watch of a clock thread when that thread ends, so that the
  // clock stops waiting for it. (The clock must outlive the thread.)
  class ExitWatch {
   public:
    void watch(ManualClock* clock, std::mutex* shared) {
      clock_ = clock;
      shared_ = shared;
    }
    ~ExitWatch() {
      if (clock_ == nullptr) return;
      std::lock_guard lock(*shared_);
      clock_->runnable_.erase(std::this_thread::get_id());
      clock_->wakeOwner();
      // The mutex goes with its player; a later step must not lock it.
      std::mutex* mine = shared_;
      clock_->shared_.compare_exchange_strong(mine, nullptr);
    }

   private:
    ManualClock* clock_ = nullptr;
    std::mutex* shared_ = nullptr;
  };
  static ExitWatch& exitWatch() {
    thread_local ExitWatch watch;
    return watch;
  }

  // The owner's wait: time moves on while everyone else sleeps.
  void driveTime(std::unique_lock<std::mutex>& lock, Sleeper& me) {
    for (;;) {
      if (me.deadline <= now_.load()) me.woken = true;
      if (!runnable_.empty()) {
        me.wake->wait(lock);  // a woken thread is still at work
        continue;
      }
      if (me.woken) return;
      Tick next = noDeadline;
      for (const Sleeper* s : sleepers_) next = std::min(next, s->deadline);
      if (next == noDeadline) {
        throw std::logic_error(
            "ManualClock: waiting for the sound, but no thread waits for a tick");
      }
      next = (next + step_ - 1) / step_ * step_;
      now_.store(next);
      for (Sleeper* s : sleepers_) {
        if (s->deadline <= next) wakeUp(*s);
      }
    }
  }

  void wakeUp(Sleeper& s) {
    if (s.woken) return;
    s.woken = true;
    if (s.thread != owner_) runnable_.insert(s.thread);
    s.wake->notify_all();
  }

  void wakeOwner() {
    for (Sleeper* s : sleepers_) {
      if (s->thread == owner_) s->wake->notify_all();
    }
  }

  void forget(Sleeper* s) { sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), s)); }

  const std::thread::id owner_;
  const Tick step_;
  std::atomic<Tick> now_{0};
  // The mutex every waiter holds; the bookkeeping below is kept under it.
  std::atomic<std::mutex*> shared_{nullptr};
  std::vector<Sleeper*> sleepers_;
  std::set<std::thread::id> runnable_;  // woken by the clock, not asleep again yet
};

}  // namespace crform::testing
