#pragma once
// A terminal whose reader has stopped, for the tests that run the real
// program on a pseudo-terminal of their own: filling its queue until it
// takes no more, and reading and comparing its settings.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace crform::testing {

inline termios settingsOf(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  return t;
}

inline bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// Writes to fd until it takes no more, also after a pause (a terminal
// passes bytes on to its reader's side a while after taking them); how many
// bytes it took.
inline std::size_t fillUp(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::string chunk(4096, 'f');
  std::size_t taken = 0;
  for (bool tookMore = true; tookMore;) {
    tookMore = false;
    ssize_t n;
    while ((n = ::write(fd, chunk.data(), chunk.size())) > 0) {
      taken += static_cast<std::size_t>(n);
      tookMore = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return taken;
}

}  // namespace crform::testing
