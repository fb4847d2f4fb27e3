#include "platform/signals/handler_bytes.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include <sys/time.h>

#include <gtest/gtest.h>

namespace crform::platform {
namespace {

TEST(HandlerBytes, KeepsTheLastBytesAndCutsWhatPassesItsCapacity) {
  HandlerBytes kept;
  EXPECT_EQ(kept.view(), "");
  kept.keep("\x1b[0m\x1b[?25h");
  EXPECT_EQ(kept.view(), "\x1b[0m\x1b[?25h");
  kept.keep("\x1b[m");
  EXPECT_EQ(kept.view(), "\x1b[m") << "a shorter sequence leaves nothing of the longer one";
  const std::string tooLong(HandlerBytes::kCapacity + 10, 'x');
  kept.keep(tooLong);
  EXPECT_EQ(kept.view(), tooLong.substr(0, HandlerBytes::kCapacity));
  kept.keep("");
  EXPECT_EQ(kept.view(), "");
}

// A handler that comes while the program keeps new bytes sees the old ones
// whole, the new ones whole, or nothing: never a mix.
HandlerBytes gKept;
volatile sig_atomic_t gSeen = 0;
volatile sig_atomic_t gMixed = 0;

bool all(std::string_view bytes, char c, std::size_t n) {
  return bytes.size() == n && bytes.find_first_not_of(c) == std::string_view::npos;
}

void look(int) {
  const ErrnoKept kept;
  const std::string_view bytes = gKept.view();
  if (!bytes.empty() && !all(bytes, 'a', 200) && !all(bytes, 'b', 100)) gMixed = 1;
  gSeen = gSeen + 1;
}

TEST(HandlerBytes, AHandlerInTheMiddleOfAKeepSeesNoMix) {
  struct sigaction sa {};
  sa.sa_handler = look;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGALRM, &sa, &before), 0);
  const itimerval every{{0, 100}, {0, 100}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
  const std::string a(200, 'a'), b(100, 'b');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (long i = 0; gSeen < 2000 && std::chrono::steady_clock::now() < deadline; ++i) {
    gKept.keep(i % 2 == 0 ? a : b);
  }
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  EXPECT_GE(gSeen, 2000) << "the handler came too seldom to tell";
  EXPECT_EQ(gMixed, 0);
}

TEST(ErrnoKept, PutsErrnoBack) {
  errno = EAGAIN;
  {
    const ErrnoKept kept;
    errno = EPIPE;
  }
  EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
}  // namespace crform::platform
