// The alternate signal stacks the crash handlers run on: the program
// thread's from install(), and one in each thread the program starts (the
// sound clock's, the device-opening one), since a new thread inherits none.
// A thread without one that overflows its stack dies without the terminal
// given back.

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <future>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/signals/signals.hpp"
#include "platform/sound/monotonic_sound_clock.hpp"
#include "platform/sound/silent_tone_output.hpp"
#include "tests/child_process.hpp"

#if CRFORM_ALSA_BUILT
#include "platform/sound/alsa_opening_tone_output.hpp"
#endif

namespace crform {
namespace {

// The size of the calling thread's alternate signal stack; 0 when it has
// none.
std::size_t crashStackSize() {
  stack_t now{};
  if (::sigaltstack(nullptr, &now) != 0 || (now.ss_flags & SS_DISABLE) != 0) return 0;
  return now.ss_size;
}

// What a fresh thread has, as a baseline: none (a sanitizer may give every
// thread one of its own, and then this test has nothing to show).
std::size_t freshThreadsStack() {
  std::size_t size = 0;
  std::thread([&] { size = crashStackSize(); }).join();
  return size;
}

TEST(CrashStack, LivesAsLongAsItsOwnerInTheThreadThatMadeIt) {
  if (freshThreadsStack() != 0) GTEST_SKIP() << "threads get an alternate stack of the runtime's";
  std::size_t during = 0, after = 1;
  std::thread([&] {
    {
      const platform::signals::CrashStack stack;
      during = crashStackSize();
    }
    after = crashStackSize();
  }).join();
  EXPECT_GE(during, static_cast<std::size_t>(MINSIGSTKSZ));
  EXPECT_EQ(after, 0u) << "taken away again";
}

TEST(CrashStack, TheProgramsThreadsEachHaveOne) {
  if (freshThreadsStack() != 0) GTEST_SKIP() << "threads get an alternate stack of the runtime's";
  platform::MonotonicSoundClock clock;
  std::promise<std::size_t> clockThread;
  const std::unique_ptr<ClockThread> t =
      clock.startThread([&] { clockThread.set_value(crashStackSize()); });
  ASSERT_NE(t, nullptr);
  t->join();
  EXPECT_GT(clockThread.get_future().get(), 0u) << "the sound clock's thread";

#if CRFORM_ALSA_BUILT
  std::promise<std::size_t> openingThread;
  {
    platform::OpeningToneOutput output([&]() -> std::unique_ptr<ToneOutput> {
      openingThread.set_value(crashStackSize());
      return std::make_unique<platform::SilentToneOutput>();
    });
    output.firstFrameShown();
    EXPECT_TRUE(output.opened());
  }
  EXPECT_GT(openingThread.get_future().get(), 0u) << "the device-opening thread";
#endif
}

TEST(CrashStack, InstallGivesTheProgramThreadOne) {
  const int status = testing::inChild([] {
    platform::signals::install();
    if (crashStackSize() < static_cast<std::size_t>(MINSIGSTKSZ)) ::_exit(1);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace crform
