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
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "tests/pty_pair.hpp"

namespace crform::testing {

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
    // Room made, or none for a while: the next round tells.
    pollfd room{fd, POLLOUT, 0};
    if (tookMore) ::poll(&room, 1, 50);
  }
  return taken;
}

}  // namespace crform::testing
